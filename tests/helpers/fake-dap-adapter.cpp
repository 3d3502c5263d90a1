// A scripted Debug Adapter Protocol adapter for the client's tests. It reads framed requests on
// standard input and answers each with the first rule of the script (a JSON file named by the only
// argument) whose "command" matches ("*" matches any) and that has uses left. The script:
//   {"log": PATH,            optional: one JSON line for the start ({"started": pid, "cwd", "environment"})
//                            and one for each request received, written before the request is answered
//    "rules": [{
//      "command": "threads", "times": 1,          uses of the rule (default: unlimited)
//      "stderr": "text",                          written to standard error first
//      "events": [{"event": "stopped", "body": {...}, "repeat": 3}],   then these events ("body" optional)
//      "raw": "bytes",                            then these bytes unframed
//      "frame": "text",                           then this text framed as one message body
//      "frameHex": "7b7d",                        then these bytes (in hexadecimal) framed as one message body
//      "reverse": {"command": "runInTerminal"},   then a request to the client
//      "reply": {"success": false},               members merged into the response (null removes one)
//      "echo": true,                              response body {"seq", "command", "arguments"}
//      "noReply": true,                           no response
//      "late": true,                              response held until the next request arrives
//      "exit": 3}]}                               then exit with this status
// Without a matching rule it answers with success and no body; at the end of its input it exits 0.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

using nlohmann::json;

namespace {

void writeAll(int fd, const std::string &bytes)
{
    const char *data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(91);
        data += n;
        left -= size_t(n);
    }
}

std::string frame(const std::string &body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// Bytes that a script, being JSON, cannot hold as they are.
std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class Adapter {
public:
    explicit Adapter(json script) : m_script(std::move(script))
    {
        for (auto &rule : m_script["rules"]) m_uses.push_back(rule.value("times", -1));
    }

    void log(const json &line)
    {
        const std::string path = m_script.value("log", std::string());
        if (path.empty()) return;
        std::ofstream out(path, std::ios::app);
        out << line.dump() << '\n';
    }

    void send(json message)
    {
        message["seq"] = ++m_sequence;
        writeAll(1, frame(message.dump()));
    }

    void handle(const json &request)
    {
        log(request);
        for (json &held : m_late) send(std::move(held));
        m_late.clear();

        const std::string command = request.value("command", std::string());
        json rule = json::object();
        json &rules = m_script["rules"];
        for (size_t i = 0; i < rules.size(); ++i) {
            const std::string wanted = rules[i].value("command", std::string("*"));
            if ((wanted == "*" || wanted == command) && m_uses[i] != 0) {
                if (m_uses[i] > 0) --m_uses[i];
                rule = rules[i];
                break;
            }
        }

        if (rule.contains("stderr")) writeAll(2, rule["stderr"].get<std::string>());
        for (const json &event : rule.value("events", json::array())) {
            json message = {{"type", "event"}, {"event", event.at("event")}};
            if (event.contains("body")) message["body"] = event["body"];
            for (int n = event.value("repeat", 1); n > 0; --n) send(message);
        }
        if (rule.contains("raw")) writeAll(1, rule["raw"].get<std::string>());
        if (rule.contains("frame")) writeAll(1, frame(rule["frame"].get<std::string>()));
        if (rule.contains("frameHex")) writeAll(1, frame(fromHex(rule["frameHex"].get<std::string>())));
        if (rule.contains("reverse")) {
            json message = rule["reverse"];
            message["type"] = "request";
            send(message);
        }
        if (!rule.value("noReply", false)) {
            json response = {{"type", "response"}, {"request_seq", request.value("seq", json())}, {"command", command}, {"success", true}};
            if (rule.value("echo", false))
                response["body"] = {{"seq", request.value("seq", json())}, {"command", command}, {"arguments", request.value("arguments", json())}};
            const json reply = rule.value("reply", json::object());
            for (const auto &[name, value] : reply.items()) {
                if (value.is_null())
                    response.erase(name);
                else
                    response[name] = value;
            }
            if (rule.value("late", false))
                m_late.push_back(response);
            else
                send(response);
        }
        if (rule.contains("exit")) std::exit(rule["exit"].get<int>());
    }

private:
    json m_script;
    std::vector<int> m_uses;
    std::vector<json> m_late;
    long m_sequence = 0;
};

// Standard input, buffered.
class Input {
public:
    // The next message body, or none at the end of the input.
    std::optional<std::string> next()
    {
        size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        const std::string header = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 4);
        const auto at = header.find(':');
        const size_t length = std::stoul(header.substr(at + 1));
        while (m_buffer.size() < length)
            if (!fill()) return std::nullopt;
        std::string body = m_buffer.substr(0, length);
        m_buffer.erase(0, length);
        return body;
    }

private:
    bool fill()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_buffer.append(chunk, size_t(n));
            return true;
        }
    }

    std::string m_buffer;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-dap-adapter SCRIPT\n");
        return 64;
    }
    std::ifstream file(argv[1]);
    json script = json::parse(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    Adapter adapter(std::move(script));

    json environment = json::object();
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    }
    char cwd[PATH_MAX] = {};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    adapter.log({{"started", long(::getpid())}, {"cwd", cwd}, {"environment", environment}});

    Input input;
    while (const auto body = input.next()) adapter.handle(json::parse(*body));
    return 0;
}
