#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

// One value of an old-style (OpenStep) property list, as "project.pbxproj" files are written.
// Immutable; copies share their collections.
class OpenStepValue {
public:
    enum class Kind { string, data, array, dictionary };

    OpenStepValue(); // the empty string
    explicit OpenStepValue(QString string);
    explicit OpenStepValue(QByteArray data);
    explicit OpenStepValue(std::vector<OpenStepValue> array);
    // Keys keep the order given; a repeated key keeps its first place and takes the last value.
    explicit OpenStepValue(std::vector<std::pair<QString, OpenStepValue>> dictionary);

    Kind kind() const;
    bool isString() const { return kind() == Kind::string; }
    bool isData() const { return kind() == Kind::data; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // Each accessor gives an empty value when this value is of another kind.
    const QString &string() const;
    const QByteArray &data() const;
    const std::vector<OpenStepValue> &array() const;
    const QStringList &keys() const; // in file order
    // The entry of a dictionary, or null when absent or when this is not a dictionary.
    const OpenStepValue *value(const QString &key) const;

    bool operator==(const OpenStepValue &other) const;

private:
    struct Dictionary;
    friend class OpenStepParser;

    std::variant<QString, QByteArray, std::shared_ptr<const std::vector<OpenStepValue>>,
                 std::shared_ptr<const Dictionary>>
        m_storage;
};

// Parses the UTF-8 text of an old-style property list. Strict: anything outside the grammar throws
// platform::HarnessError naming the line ("The project file is not a valid property list (line 12).").
// Unterminated strings, comments, data and collections are reported at the line where they begin. Text
// that a merge left its conflict markers in is reported at the first marker's line as a merge conflict.
OpenStepValue parseOpenStepPlist(const QByteArray &text);

} // namespace orvane
