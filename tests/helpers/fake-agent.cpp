// A stand-in for the agent command-line tools, installed under the five agents' names (its own file
// name says which agent it plays). It finds its session-start hook where the real tool would, runs it
// with /bin/sh -c and the agent's payload on standard input, and reports what it did on standard
// output, one line each:
//   argv <JSON array of the arguments after the program path>   (at start)
//   conversation <id>                                           (after each hook run)
//   echo <line>                                                 (for every other input line)
// Input lines: "/new" opens another conversation, "exit N" exits with status N; end of input exits 0.
// Environment: FAKE_AGENT_VERSION (the "--version" answer), FAKE_AGENT_HOOK_AFTER_INPUT (when set,
// the first hook runs only after a first input line, which is consumed).
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Control runs once through main: the program's own name and arguments are stored in two globals,
// a conversation id is settled from them, and the hook runs for that id before the input loop
// starts. Nearly every helper branches on the stored name, so main must fill both globals before
// calling any of them. The lookup helpers return nothing for a missing or malformed source instead
// of failing, and the conversation is then still reported, just without a hook run. Output is
// flushed line by line, so a reader on a pipe sees each step as it happens.
extern char **environ;

using nlohmann::json;

namespace {

std::string agent;
std::vector<std::string> arguments;

std::string randomBytes(size_t count)
{
    // The size is fixed before the read, so the result has count bytes, and those a failed read
    // leaves alone stay zero.
    std::string bytes(count, '\0');
    std::ifstream source("/dev/urandom", std::ios::binary);
    source.read(bytes.data(), std::streamsize(count));
    return bytes;
}

std::string newUuid()
{
    std::string bytes = randomBytes(16);
    // These two lines set the version and variant bits of a random (version 4) UUID: a byte 6 of
    // 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digits. The casts below
        // matter where char is signed: a negative byte would index outside the table.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[(unsigned char)bytes[i] >> 4];
        text += hex[(unsigned char)bytes[i] & 0xF];
    }
    return text;
}

std::string newId()
{
    if (agent != "opencode") return newUuid();
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id = "ses_";
    // Byte 0xFF is 255, and 255 % 36 is 3, so it adds '3'. The id comes to 30 characters, prefix
    // included.
    for (const char byte : randomBytes(26)) id += alphabet[(unsigned char)byte % 36];
    return id;
}

// The value after `flag` (also "flag=value"); the last one wins.
std::optional<std::string> flagValue(const std::string &flag)
{
    std::optional<std::string> value;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The extra step of i keeps a value from being read as a flag itself. A flag that is the
        // last argument has no value and is ignored, while "flag=" yields an empty string, which
        // still counts as given.
        if (arguments[i] == flag && i + 1 < arguments.size()) value = arguments[++i];
        else if (arguments[i].rfind(flag + "=", 0) == 0) value = arguments[i].substr(flag.size() + 1);
    }
    return value;
}

std::optional<std::string> idFromArguments()
{
    if (agent == "claude" || agent == "grok") {
        // An explicit session id wins over a resumed one, wherever the two stand on the command
        // line.
        if (auto id = flagValue("--session-id")) return id;
        return flagValue("--resume");
    }
    if (agent == "codex") {
        // The bound leaves out the last argument, so a closing "resume" without an id counts as no
        // id.
        for (size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "resume") return arguments[i + 1];
        }
        return std::nullopt;
    }
    if (agent == "opencode") return flagValue("--session");
    return flagValue("--conversation");
}

std::optional<json> readJson(const std::string &path)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions turned off, bad JSON comes back as a discarded value, so a broken file is
    // treated like an absent one.
    json value = json::parse(text.str(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> commandOfGroups(const json &groups)
{
    if (!groups.is_array()) return std::nullopt;
    for (const json &group : groups) {
        // The lookups are on const JSON, where operator[] requires the key to exist; each
        // contains() check therefore has to come first. Unsuitable groups are skipped, and the
        // first usable command ends the search.
        if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
        for (const json &hook : group["hooks"]) {
            if (hook.is_object() && hook.value("type", "") == "command" && hook.contains("command")
                && hook["command"].is_string())
                return hook["command"].get<std::string>();
        }
    }
    return std::nullopt;
}

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "/";
}

// The command inside Codex's "hooks.SessionStart=[{ hooks = [{ …, command = "…", … }] }]".
std::optional<std::string> codexCommand()
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "-c" || arguments[i + 1].rfind("hooks.SessionStart=", 0) != 0) continue;
        const std::string &value = arguments[i + 1];
        const size_t key = value.find("command = \"");
        if (key == std::string::npos) continue;
        // start is at the opening quote, because the quotes must be part of the text parsed as a
        // JSON literal below.
        const size_t start = key + std::strlen("command = ");
        size_t end = start + 1;
        for (bool escaped = false; end < value.size(); ++end) {
            // A backslash shields the character after it, so in "a\"b" the middle quote does not
            // end the literal. Without a closing quote, end reaches the end of the value, the
            // parse fails and the next -c is tried.
            if (escaped) escaped = false;
            else if (value[end] == '\\') escaped = true;
            else if (value[end] == '"') break;
        }
        const json literal = json::parse(value.substr(start, end + 1 - start), nullptr, false);
        if (literal.is_string()) return literal.get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> hookCommand()
{
    if (agent == "claude") {
        const std::optional<std::string> settings = flagValue("--settings");
        if (!settings) return std::nullopt;
        // The setting may be the JSON itself or the path of a file; a leading brace decides.
        const std::optional<json> value = settings->rfind("{", 0) == 0
                                              ? std::optional<json>(json::parse(*settings, nullptr, false))
                                              : readJson(*settings);
        // Malformed inline JSON still fills the optional, with a discarded value; is_object() is
        // what turns it away.
        if (!value || !value->is_object() || !value->contains("hooks")) return std::nullopt;
        const json &hooks = (*value)["hooks"];
        if (!hooks.is_object() || !hooks.contains("SessionStart")) return std::nullopt;
        return commandOfGroups(hooks["SessionStart"]);
    }
    if (agent == "codex") return codexCommand();
    if (agent == "grok") {
        const char *grokHome = std::getenv("GROK_HOME");
        // A relative or empty folder in the environment is ignored in favour of the one under the
        // home folder.
        const std::string folder = grokHome && grokHome[0] == '/' ? grokHome : homeFolder() + "/.grok";
        const std::optional<json> file = readJson(folder + "/hooks/orvane-conversation.json");
        if (!file || !file->is_object() || !file->contains("hooks")) return std::nullopt;
        const json &hooks = (*file)["hooks"];
        if (!hooks.is_object() || !hooks.contains("SessionStart")) return std::nullopt;
        return commandOfGroups(hooks["SessionStart"]);
    }
    if (agent == "agy") {
        const std::optional<json> file = readJson(homeFolder() + "/.gemini/config/hooks.json");
        if (!file || !file->is_object() || !file->contains("orvane-conversation")) return std::nullopt;
        const json &entry = (*file)["orvane-conversation"];
        if (!entry.is_object() || !entry.contains("SessionStart") || !entry["SessionStart"].is_array()) return std::nullopt;
        // Here the hooks are listed directly, with no groups around them and no "type" to check.
        for (const json &hook : entry["SessionStart"]) {
            if (hook.is_object() && hook.contains("command") && hook["command"].is_string())
                return hook["command"].get<std::string>();
        }
    }
    return std::nullopt;
}

std::string payload(const std::string &id)
{
    char buffer[4096];
    const std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    json object = json::object();
    if (agent == "grok") {
        object["hookEventName"] = "session_start";
        object["sessionId"] = id;
        object["cwd"] = cwd;
    } else if (agent == "agy") {
        object["conversationId"] = id;
        object["workspacePaths"] = json::array({cwd});
    } else {
        object["hook_event_name"] = "SessionStart";
        object["session_id"] = id;
        object["cwd"] = cwd;
    }
    return object.dump();
}

// Runs the hook as the real tools do: /bin/sh -c with the payload on standard input, waited for.
void runHook(const std::string &id)
{
    const std::optional<std::string> command = hookCommand();
    if (command) {
        int input[2];
        if (::pipe(input) != 0) std::exit(70);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end becomes standard input before both pipe descriptors are closed. If the
        // child kept the write end, a hook reading to the end of its input would never see that
        // end.
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[0]);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        std::string shell = "/bin/sh", option = "-c", text = *command;
        char *argv[] = {shell.data(), option.data(), text.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        if (spawned == 0) {
            const std::string body = payload(id);
            size_t written = 0;
            // A pipe may take only part of the payload, so the rest is offered again from where
            // the last write stopped.
            while (written < body.size()) {
                const ssize_t n = ::write(input[1], body.data() + written, body.size() - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                written += size_t(n);
            }
        }
        ::close(input[1]);
        // The write end is closed before this wait; otherwise the hook could wait for more input
        // while this program waits for the hook. Its exit status is not looked at.
        if (spawned == 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Written once the hook has ended, so a reader of this line can expect the hook's effects to
    // be in place. It also appears when there was no command to run.
    std::printf("conversation %s\n", id.c_str());
    std::fflush(stdout);
}

bool readLine(std::string &line)
{
    return bool(std::getline(std::cin, line));
}

} // namespace

int main(int argc, char **argv)
{
    const std::string program = argv[0];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    agent = program.substr(program.rfind('/') + 1);
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    if (!arguments.empty() && arguments[0] == "--version") {
        const char *version = std::getenv("FAKE_AGENT_VERSION");
        std::printf("%s\n", version ? version : "1.0.0");
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--help") {
        std::printf("Usage: %s [options]\n", agent.c_str());
        if (agent == "codex") std::printf("  --no-daemon  Run without the background service.\n");
        return 0;
    }

    // Arguments need not be valid UTF-8; the replace handler substitutes bad bytes where the
    // default one would throw.
    std::printf("argv %s\n", json(arguments).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(stdout);

    std::string id = idFromArguments().value_or(newId());
    std::string line;
    const char *afterInput = std::getenv("FAKE_AGENT_HOOK_AFTER_INPUT");
    // An empty variable counts as unset. If the input ends before that first line, the program
    // exits with no hook run and no conversation line.
    if (afterInput && afterInput[0] && !readLine(line)) return 0;
    runHook(id);

    while (readLine(line)) {
        // A terminal or a test may end lines with CR LF; getline removes just the LF, and "/new"
        // would not match with the CR left on.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "/new") {
            id = newId();
            runHook(id);
        } else if (line.rfind("exit ", 0) == 0) {
            // The number starts after the five characters of "exit ", so "exit 3" returns 3; text
            // that is no number gives 0.
            return std::atoi(line.c_str() + 5);
        } else {
            std::printf("echo %s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
