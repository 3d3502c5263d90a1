/*
 * Converts vault values to JSON text and back. Encoding runs through the writeContent overloads,
 * which append straight to one shared string without building a JSON tree; a sink passed down with
 * them lets array() hand that string on between items. Decoding parses the whole text into a tree
 * first, then picks members out by name through small typed readers that throw on a mismatch. The
 * two directions share no table of fields, so a key added or renamed on one side has to be changed
 * on the other as well.
 */
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "Platform/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace orvane {

namespace {

// Where a streamed encoding hands its text on, after an array's item once it passed `piece` bytes.
struct ContentJsonSink {
    // A threshold, not a limit: it is compared only after a whole item is written. With a piece of
    // 100, text of 90 bytes and an item of 50, the consumer receives 140 bytes or slightly more.
    size_t piece;
    // Borrowed, not owned: the callable must outlive the sink, which streamContentJson keeps on
    // its stack for one call.
    const std::function<void(std::string &)> &consume;
};

// These must be declared ahead of the template array(), whose unqualified call has to find them.
// They live in an unnamed namespace, which argument-dependent lookup through orvane does not
// search.
void writeContent(std::string &out, const ProjectTask &task, const ContentJsonSink *sink);
void writeContent(std::string &out, const ProjectTaskList &list, const ContentJsonSink *sink);
void writeContent(std::string &out, const ProjectNote &note, const ContentJsonSink *sink);
void writeContent(std::string &out, const ProjectContent &content, const ContentJsonSink *sink);
void writeContent(std::string &out, const ProjectContentVault &vault, const ContentJsonSink *sink);

// Streams one object: keys and values in the order they are written.
class VaultObjectWriter {
public:
    // The writer's lifetime is the extent of the JSON object: the opening brace is written here
    // and the closing one by the destructor, so each writeContent overload keeps its writer as a
    // local until it returns.
    explicit VaultObjectWriter(std::string &out, const ContentJsonSink *sink) : m_out(out), m_sink(sink) { m_out.push_back('{'); }
    ~VaultObjectWriter() { m_out.push_back('}'); }

    // Writes the comma if needed, the quoted name and the colon, then returns the output so that
    // the caller can append exactly one value. The name is not escaped, so it must be a plain
    // literal without quotes or backslashes.
    std::string &key(const char *name)
    {
        if (!m_first) m_out.push_back(',');
        m_first = false;
        m_out.push_back('"');
        m_out.append(name);
        m_out.append("\":");
        return m_out;
    }
    void text(const char *name, const QString &value) { platform::appendJsonText(key(name), value); }
    void id(const char *name, const QUuid &value)
    {
        key(name).push_back('"');
        // The text form without braces is always 36 characters, 32 hex digits and 4 hyphens, also
        // for a null id. The temporary byte array lives until the end of the statement, so its
        // pointer stays valid during the append.
        m_out.append(value.toString(QUuid::WithoutBraces).toUpper().toLatin1().constData(), 36);
        m_out.push_back('"');
    }
    void date(const char *name, const ContentDate &value) { platform::appendJsonDouble(key(name), value.seconds); }
    void integer(const char *name, qint64 value) { key(name).append(std::to_string(value)); }
    void boolean(const char *name, bool value) { key(name).append(value ? "true" : "false"); }
    void bytes(const char *name, const QByteArray &value)
    {
        // The Base64 alphabet and its padding contain nothing that JSON has to escape, so the text
        // goes in as it is. One byte 0x41 becomes "QQ==", which strictBase64 accepts on the way
        // back.
        const QByteArray encoded = value.toBase64();
        key(name).push_back('"');
        m_out.append(encoded.constData(), size_t(encoded.size()));
        m_out.push_back('"');
    }
    // Takes the member function that writes the present value, such as &VaultObjectWriter::id.
    // Without a value key() is not called, so neither a name nor a stray comma appears.
    template <typename T, typename Write>
    void optional(const char *name, const std::optional<T> &value, Write write)
    {
        if (value) (this->*write)(name, *value);
    }
    template <typename Items>
    void array(const char *name, const Items &items)
    {
        key(name).push_back('[');
        // Tracked in a local, because the sink may empty m_out between items and the text then no
        // longer shows whether an item came before.
        bool first = true;
        for (const auto &item : items) {
            if (!first) m_out.push_back(',');
            first = false;
            writeContent(m_out, item, m_sink);
            // May run while enclosing objects and arrays are still open. That works because the
            // outer writers hold only a reference to the string and their own comma state, not
            // positions in the text. Nested arrays check too, so a project with many tasks leaves
            // in several pieces, while one long note is handed on whole.
            if (m_sink && m_out.size() >= m_sink->piece) m_sink->consume(m_out);
        }
        m_out.push_back(']');
    }

private:
    std::string &m_out;
    const ContentJsonSink *m_sink;
    bool m_first = true;
};

// A field written with optional() here needs optionalVaultValue in the matching contentFromJson.
// Reading it as required would reject each value in which it was left out.
void writeContent(std::string &out, const ProjectTask &task, const ContentJsonSink *sink)
{
    VaultObjectWriter object(out, sink);
    object.id("id", task.id);
    object.optional("parentID", task.parentID, &VaultObjectWriter::id);
    object.integer("position", task.position);
    object.text("text", task.text);
    object.boolean("completed", task.completed);
    object.boolean("collapsed", task.collapsed);
    object.optional("noteID", task.noteID, &VaultObjectWriter::id);
    object.date("modified", task.modified);
    object.optional("deleted", task.deleted, &VaultObjectWriter::date);
}

void writeContent(std::string &out, const ProjectTaskList &list, const ContentJsonSink *sink)
{
    VaultObjectWriter object(out, sink);
    object.id("id", list.id);
    object.text("title", list.title);
    object.array("tasks", list.tasks);
    object.date("modified", list.modified);
    object.optional("deleted", list.deleted, &VaultObjectWriter::date);
}

void writeContent(std::string &out, const ProjectNote &note, const ContentJsonSink *sink)
{
    VaultObjectWriter object(out, sink);
    object.id("id", note.id);
    object.text("title", note.title);
    object.text("body", note.body);
    object.optional("richText", note.richText, &VaultObjectWriter::bytes);
    object.boolean("isPrompt", note.isPrompt);
    object.boolean("pinned", note.pinned);
    object.date("modified", note.modified);
    object.optional("deleted", note.deleted, &VaultObjectWriter::date);
}

void writeContent(std::string &out, const ProjectContent &content, const ContentJsonSink *sink)
{
    VaultObjectWriter object(out, sink);
    object.id("id", content.id);
    object.id("catalogID", content.catalogID);
    object.text("name", content.name);
    object.text("path", content.path);
    object.array("notes", content.notes);
    object.array("lists", content.lists);
    object.optional("selectedNote", content.selectedNote, &VaultObjectWriter::id);
    object.optional("selectedList", content.selectedList, &VaultObjectWriter::id);
    object.optional("lastTab", content.lastTab, &VaultObjectWriter::text);
    object.date("modified", content.modified);
}

void writeContent(std::string &out, const ProjectContentVault &vault, const ContentJsonSink *sink)
{
    VaultObjectWriter object(out, sink);
    object.integer("version", vault.version);
    object.array("projects", vault.projects);
}

// Being marked noreturn lets readers such as vaultInteger end in this call without a return value.
[[noreturn]] void failVaultDecoding() { throw ContentVaultError::invalidData(); }

// The result points into the parsed tree and is valid only as long as that tree. A key that is
// present with null counts as found here; the typed reader then rejects it.
const nlohmann::json &requiredVaultMember(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end()) failVaultDecoding();
    return *found;
}

// Folds a missing key and an explicit null into one null pointer, so readers of optional fields
// need not tell them apart.
const nlohmann::json *optionalVaultMember(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const nlohmann::json &vaultObject(const nlohmann::json &json)
{
    if (!json.is_object()) failVaultDecoding();
    return json;
}

QString vaultText(const nlohmann::json &json)
{
    if (!json.is_string()) failVaultDecoding();
    return QString::fromStdString(json.get_ref<const std::string &>());
}

QUuid vaultID(const nlohmann::json &json)
{
    if (!json.is_string()) failVaultDecoding();
    const std::string &text = json.get_ref<const std::string &>();
    // Latin-1 maps each byte to one character, so bytes outside ASCII cannot merge into fewer
    // characters and the byte count checked below equals the length of the text.
    const std::optional<QUuid> id = contentIdFromText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    // The length check admits only the hyphenated form: an id in braces has 38 characters, one
    // without hyphens 32.
    if (!id || text.size() != 36) failVaultDecoding();
    return *id;
}

ContentDate vaultDate(const nlohmann::json &json)
{
    // Whole numbers are accepted as well, so a date written as 5 reads as 5.0.
    if (!json.is_number()) failVaultDecoding();
    return {json.get<double>()};
}

qint64 vaultInteger(const nlohmann::json &json)
{
    // The parser stores negative integers as signed and the others as unsigned, and
    // is_number_integer is true for both. So -3 returns here and 7 below, while
    // 9223372036854775808, one above the qint64 maximum, fails. A number with a fraction or
    // exponent, such as 1.0, is a floating-point value and fails too.
    if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<qint64>();
    if (json.is_number_unsigned() && json.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(json.get<std::uint64_t>());
    failVaultDecoding();
}

bool vaultBoolean(const nlohmann::json &json)
{
    if (!json.is_boolean()) failVaultDecoding();
    return json.get<bool>();
}

QByteArray vaultBytes(const nlohmann::json &json)
{
    if (!json.is_string()) failVaultDecoding();
    std::optional<QByteArray> bytes = strictBase64(json.get_ref<const std::string &>());
    if (!bytes) failVaultDecoding();
    return std::move(*bytes);
}

// Keeps the order of the items. One bad item throws out of the loop, so a partly read list is
// never returned.
template <typename Value>
QList<Value> vaultArray(const nlohmann::json &json)
{
    if (!json.is_array()) failVaultDecoding();
    QList<Value> items;
    items.reserve(qsizetype(json.size()));
    for (const nlohmann::json &item : json) items.push_back(contentFromJson<Value>(item));
    return items;
}

// The call inside decltype is not evaluated; it only names the reader's return type. The reader
// runs just for a present, non-null member, and a value of the wrong type still throws instead of
// reading as absent.
template <typename Read>
auto optionalVaultValue(const nlohmann::json &object, const char *name, Read read) -> std::optional<decltype(read(object))>
{
    if (const nlohmann::json *value = optionalVaultMember(object, name)) return read(*value);
    return std::nullopt;
}

} // namespace

void appendContentJson(std::string &out, const ProjectTask &task) { writeContent(out, task, nullptr); }
void appendContentJson(std::string &out, const ProjectTaskList &list) { writeContent(out, list, nullptr); }
void appendContentJson(std::string &out, const ProjectNote &note) { writeContent(out, note, nullptr); }
void appendContentJson(std::string &out, const ProjectContent &content) { writeContent(out, content, nullptr); }
void appendContentJson(std::string &out, const ProjectContentVault &vault) { writeContent(out, vault, nullptr); }

void streamContentJson(std::string &scratch, const ProjectContentVault &vault, size_t piece, const std::function<void(std::string &)> &consume)
{
    const ContentJsonSink sink{piece, consume};
    scratch.clear();
    writeContent(scratch, vault, &sink);
    // Hands on what followed the last full piece. Even when the last project has just been
    // consumed, the closing "]}" of the vault is still here. A small vault that never reaches the
    // threshold arrives in this one call.
    if (!scratch.empty()) consume(scratch);
}

std::optional<QByteArray> strictBase64(std::string_view text)
{
    // Qt's decoder also takes text whose padding was left off, so the length is checked
    // separately: "QQ==" passes, "QQ" does not. Text of length zero passes and decodes to an empty
    // array.
    if (text.size() % 4 != 0) return std::nullopt;
    // The raw-data wrapper borrows the bytes of the view for this call instead of copying them.
    // Without the abort flag, Qt would skip invalid characters and return what remained.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// The specialisations run from the innermost value outward, because each must be declared before
// vaultArray first uses it: tasks before lists, notes and lists before projects, projects before
// the vault.
template <>
ProjectTask contentFromJson<ProjectTask>(const nlohmann::json &json)
{
    const nlohmann::json &object = vaultObject(json);
    ProjectTask task;
    task.id = vaultID(requiredVaultMember(object, "id"));
    task.parentID = optionalVaultValue(object, "parentID", vaultID);
    task.position = vaultInteger(requiredVaultMember(object, "position"));
    task.text = vaultText(requiredVaultMember(object, "text"));
    task.completed = vaultBoolean(requiredVaultMember(object, "completed"));
    task.collapsed = vaultBoolean(requiredVaultMember(object, "collapsed"));
    task.noteID = optionalVaultValue(object, "noteID", vaultID);
    task.modified = vaultDate(requiredVaultMember(object, "modified"));
    task.deleted = optionalVaultValue(object, "deleted", vaultDate);
    return task;
}

template <>
ProjectTaskList contentFromJson<ProjectTaskList>(const nlohmann::json &json)
{
    const nlohmann::json &object = vaultObject(json);
    ProjectTaskList list;
    list.id = vaultID(requiredVaultMember(object, "id"));
    list.title = vaultText(requiredVaultMember(object, "title"));
    list.tasks = vaultArray<ProjectTask>(requiredVaultMember(object, "tasks"));
    list.modified = vaultDate(requiredVaultMember(object, "modified"));
    list.deleted = optionalVaultValue(object, "deleted", vaultDate);
    return list;
}

template <>
ProjectNote contentFromJson<ProjectNote>(const nlohmann::json &json)
{
    const nlohmann::json &object = vaultObject(json);
    ProjectNote note;
    note.id = vaultID(requiredVaultMember(object, "id"));
    note.title = vaultText(requiredVaultMember(object, "title"));
    note.body = vaultText(requiredVaultMember(object, "body"));
    // Absent and empty stay distinct: an empty array is written as an empty string and comes back
    // as a present, empty value.
    note.richText = optionalVaultValue(object, "richText", vaultBytes);
    note.isPrompt = vaultBoolean(requiredVaultMember(object, "isPrompt"));
    note.pinned = vaultBoolean(requiredVaultMember(object, "pinned"));
    note.modified = vaultDate(requiredVaultMember(object, "modified"));
    note.deleted = optionalVaultValue(object, "deleted", vaultDate);
    return note;
}

template <>
ProjectContent contentFromJson<ProjectContent>(const nlohmann::json &json)
{
    const nlohmann::json &object = vaultObject(json);
    ProjectContent content;
    content.id = vaultID(requiredVaultMember(object, "id"));
    content.catalogID = vaultID(requiredVaultMember(object, "catalogID"));
    content.name = vaultText(requiredVaultMember(object, "name"));
    content.path = vaultText(requiredVaultMember(object, "path"));
    content.notes = vaultArray<ProjectNote>(requiredVaultMember(object, "notes"));
    content.lists = vaultArray<ProjectTaskList>(requiredVaultMember(object, "lists"));
    content.selectedNote = optionalVaultValue(object, "selectedNote", vaultID);
    content.selectedList = optionalVaultValue(object, "selectedList", vaultID);
    // Read as free text: a name that matches no known tab is not rejected here.
    content.lastTab = optionalVaultValue(object, "lastTab", vaultText);
    content.modified = vaultDate(requiredVaultMember(object, "modified"));
    return content;
}

template <>
ProjectContentVault contentFromJson<ProjectContentVault>(const nlohmann::json &json)
{
    const nlohmann::json &object = vaultObject(json);
    ProjectContentVault vault;
    // Only the type and range of the number are checked here; it is not compared with a supported
    // version.
    vault.version = vaultInteger(requiredVaultMember(object, "version"));
    vault.projects = vaultArray<ProjectContent>(requiredVaultMember(object, "projects"));
    return vault;
}

template <typename Value>
Value decodeContentJson(const QByteArray &bytes)
{
    // The last argument turns off the parser's exceptions, so malformed text yields a discarded
    // value and callers see ContentVaultError instead of an nlohmann type. Unlike streamed
    // encoding, this holds the entire tree in memory until the conversion ends.
    nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (json.is_discarded()) failVaultDecoding();
    return contentFromJson<Value>(json);
}

// The template's body is visible only in this source file, so other files link against these
// instantiations. A further value type needs its own line here as well as a contentFromJson
// specialisation.
template ProjectTask decodeContentJson<ProjectTask>(const QByteArray &);
template ProjectTaskList decodeContentJson<ProjectTaskList>(const QByteArray &);
template ProjectNote decodeContentJson<ProjectNote>(const QByteArray &);
template ProjectContent decodeContentJson<ProjectContent>(const QByteArray &);
template ProjectContentVault decodeContentJson<ProjectContentVault>(const QByteArray &);

} // namespace orvane
