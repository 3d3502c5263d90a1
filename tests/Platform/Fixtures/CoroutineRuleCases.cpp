// The cases of coroutine-rule (tools/coroutine-rule), compiled by clang with the platform library's flags
// for SourceRulesTest. A line the rule must find ends with "// finds" and the kinds found there; the rule
// finds nothing on any other line. Not part of any program.
#include "Platform/ModelTask.h"

#include <QCoro/QCoroGenerator>
#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace coroutine_rule_cases {

// Aggregates, whatever they are called.
struct Call {
    QString name;
    int count;
};
struct ThreadHop {
    QThread *target;
    QPointer<QObject> task;
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
class Hop {
public:
    QThread *target;
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
struct Query {
    QString a, b;
};
struct Point {
    int x, y;
};
template <typename T>
struct Item {
    T name;
    int n;
    bool operator==(const Item &) const = default;
};
struct Outer {
    struct Inner {
        QString text;
    };
    struct Hidden;
    Outer(int);
};
// Defined out of line, still an aggregate.
struct Outer::Hidden {
    QString text;
};
struct Request : Call {
    QString extra;
};
// A private section with functions only leaves it an aggregate.
struct Helper {
    QString text;

private:
    void tidy();
};
using Alias = Call;
using Again = Alias;
using Named = Item<QString>;
typedef Call CallT;
typedef ThreadHop ThreadHopBack;
using HopAgain = ThreadHopBack;

// Classes that are none.
struct Constructed {
    explicit Constructed(int);
    QString s;
};
struct Defaulted {
    Defaulted() = default;
    QString s;
};
struct Base {
    explicit Base(QString);
    QString s;
};
struct Inheriting : Base {
    using Base::Base;
};
struct Virtual {
    virtual ~Virtual();
    QString s;
};
class Closed {
    QString s;

public:
    int x;
};
class Private : Call {
public:
    int x;
};
struct Widget : QObject {
    Q_OBJECT
};
using Made = Constructed;
struct Awaiter {
    Awaiter(int, std::shared_ptr<Point>, int);
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
namespace events {
struct StateUpdate {
    QByteArray state;
};
} // namespace events
struct Pair {
    QString name;
    std::optional<int> count;
};
// Member functions named as the aggregates are.
struct Namer {
    int Call(int);
    int Point(int);
};

// What the cases await and call.
template <typename... Values>
QCoro::Task<> take(Values...);
QCoro::Task<> takeRef(const Call &call);
QCoro::Task<> takePair(Pair pair, int n);
QCoro::Task<> takeOptional(std::optional<QString> text);
QCoro::Task<int> count();
QCoro::Task<QString> read();
QCoro::Task<Call> makeCall();
QCoro::Task<bool> ready();
QCoro::Task<bool> next(Point point);
QCoro::Task<QList<QString>> list(Query query);
template <typename Body>
QCoro::Task<int> coreWork(int c, Body body);
Call makeCall(int n);
int f(const Call &call);
int g(Point point);
int invoke(std::function<int()> body);
int combine(std::function<int()> body, int n);
void run(Point point, std::function<QCoro::Task<>()> body);
// A plain function with an aggregate default: made where it is called.
QString labelled(Call c = {});
// Coroutines with aggregate defaults: made in the statement that awaits them.
QCoro::Task<> sendDefault(Call c = {}); // finds default
QCoro::Task<int> sendNamed(const QString &name,
                           const Call &c = Call{}); // finds default
struct Sender {
    platform::ModelTask<> send(Call c = Call(), int n = 0); // finds default
};
QCoro::Task<> sendInner(Outer::Inner inner = Outer::Inner()); // finds default
QCoro::Task<> sendAlias(Alias c = Alias()); // finds default
using Sending = QCoro::Task<>;
Sending sendThroughAlias(Call c = {}); // finds default
auto sendTrailing(int n, Call c = Call{}) -> QCoro::Task<>; // finds default
// Defaults that are no aggregates, and plain functions, are left alone.
QCoro::Task<> sendPlainDefaults(QString name = {}, std::optional<Call> c = {}, Constructed k = Constructed(1));
QCoro::Task<> sendWithout(Call c);
void plain(Call c = {});
// Closures made by default arguments: a plain function's where it is called, a coroutine's always.
int withBody(std::function<int()> body = [held = QString()] { return int(held.size()); });
int withPlainBody(std::function<int()> body = [] { return 0; });
QCoro::Task<int> sendWithBody(std::function<int()> body = [held = QString()] { return int(held.size()); }); // finds default
QCoro::Task<int> sendWithPlainBody(std::function<int()> body = [] { return 0; });
// Defaults whose own calls take defaults: what those make is made where the outer call is, at any depth.
int describe(int i, Call c = {});
int describeNested(int i, int extra = describe(0));
int describeDeeper(int extra = describeNested(0));
int describeBody(int i, std::function<int()> body = [held = QString()] { return int(held.size()); });
int describeNestedBody(int i, int extra = describeBody(0));
int describePlain(int i, std::function<int()> body = [] { return 0; });
int describeNestedPlain(int i, int extra = describePlain(0) + describe(0, Call()));
QCoro::Task<int> sendNested(int extra = describe(0)); // finds default
QCoro::Task<int> sendNestedBody(int extra = describeNestedBody(0)); // finds default
QCoro::Task<int> sendNestedPlain(int extra = describeNested(0, 1));
// A constructor's defaults are its call's.
struct Configured {
    explicit Configured(int n, int extra = describeNested(0));
};
// Default member initialisers are made where the object that leaves the member out is.
struct Tally {
    int n = describeNested(0);
};
struct Bodied {
    std::function<int()> body = [held = QString()] { return int(held.size()); };
};
int tallied(int n = Tally{}.n);
int bodied(int n = Bodied{}.body());

// An awaiting statement a macro makes: no co_await in the text of the body that uses it.
#define SEND_CALL(p) co_await take(Call(p, 1))
#define AWAIT_COUNT co_await count()

struct Cases {
    QCoro::Task<> braced()
    {
        co_await Awaiter{d, std::make_shared<Point>(Point{1, 2}), cancellation}; // finds braced
        co_await take(events::StateUpdate{m_state}); // finds aggregate
        co_await takeOptional(std::optional<QString>{}); // finds braced
        co_await takePair({name, std::nullopt}, c); // finds aggregate
        x = co_await coreWork(a,
                              Query{qa, qb}); // finds aggregate
        co_await take(Query {qa, qb}); // finds aggregate
        // co_await take(Query{qa, qb});
        const char *text = "co_await take(Query{qa, qb})";
        Q_UNUSED(text);
    }

    QCoro::Task<> named()
    {
        Awaiter awaiter{d, nullptr, cancellation};
        co_await awaiter;
        ThreadHop back{caller, task};
        co_await back;
        Call call{name, 1};
        co_await take(std::move(call));
    }

    QCoro::Task<> lambdaBodies()
    {
        // A lambda's body is its own function.
        co_await coreWork(c, [&] { return Point{1, 2}.x; });
        co_await coreWork(c, [&v = v]() mutable { return v; });
        co_await coreWork(c, [&](int a) -> bool { return a; });
        co_await coreWork(c, [&v = v]() noexcept { return v; });
    }

    QCoro::Task<> otherStatements()
    {
        if (co_await ready()) {
            p = Point{1};
        }
        co_await next(p); auto q = Point{1, 2};
        Q_UNUSED(q);
    }

    QCoro::Task<> parentheses()
    {
        co_await take(Query(qa, qb)); // finds aggregate
        co_await ThreadHop(caller, task); // finds aggregate
        co_await Hop(target); // finds aggregate
        co_await take(Call(name, 1)); // finds aggregate
        co_await take(
            Outer::Inner(name)); // finds aggregate
        co_await take(Request()); // finds aggregate
        co_await takeRef(Call(name, 1)); // finds aggregate
        co_await take(Outer::Hidden{name}); // finds aggregate
        co_await take(Helper{name}); // finds aggregate
    }

    QCoro::Generator<Item<QString>> items()
    {
        co_yield Named{name, 1}; // finds aggregate
        co_yield Item<QString>(name, 1); // finds aggregate
        co_yield makeItem();
    }
    Item<QString> makeItem();

    QCoro::Task<> aliases()
    {
        co_await take(Alias(name, 1)); // finds aggregate
        co_await HopAgain(caller, task); // finds aggregate
        co_await take(Named(name, 1)); // finds aggregate
        const Alias call(name, co_await count()); // finds aggregate
        co_await take(CallT(name, 1)); // finds aggregate
        co_await ThreadHopBack(caller, task); // finds aggregate
        co_await take(Made(1));
        Q_UNUSED(call);
    }

    QCoro::Task<> elsewhereInTheStatement()
    {
        x = f(Call{name, 1}) + co_await count(); // finds aggregate
        x = f(Call(name, 1)) + co_await count(); // finds aggregate
        x = f(call) +
            g(Point(1, 2)) + co_await count(); // finds aggregate
        x = co_await count() + f(Call{name, 1}); // finds aggregate
        for (const QString &item : co_await list(Query(qa, qb))) { // finds aggregate
            p = Point(1, 2);
            Q_UNUSED(item);
        }
        while (co_await next(Point{1, 2})) // finds aggregate
            p = Point(1, 2);
    }

    QCoro::Task<> declared()
    {
        Call first{name, co_await count()}; // finds aggregate
        const Call second(name, co_await count()); // finds aggregate
        const Call third = {name, co_await count()}; // finds aggregate
        const auto fourth = Call{name, co_await count()}; // finds aggregate
        const Call made = co_await makeCall();
        QString text{co_await read()};
        const auto again = QString{co_await read()};
        Q_UNUSED(first);
        Q_UNUSED(second);
        Q_UNUSED(third);
        Q_UNUSED(fourth);
        Q_UNUSED(made);
        Q_UNUSED(again);
    }

    void lambdas()
    {
        run(Point(1, 2), [&]() -> QCoro::Task<> {
            co_await take(Call(name, 1)); // finds aggregate
        });
        run(Point(1, 2), [&]() -> QCoro::Task<> { co_await count(); });
    }

    QCoro::Task<> madeCorrectly()
    {
        co_await take(Constructed(1));
        co_await take(Defaulted());
        co_await take(Inheriting(name));
        co_await take(Closed());
        co_await take(Virtual());
        co_await take(Private());
        co_await take(makeCall(1));
        co_await take(std::make_pair(qa, qb));
        co_await take(namer.Call(1), pointer->Point(2));
        co_await take(std::make_shared<Call>(name, 1));
        co_await take(call);
    }

    QCoro::Task<> defaults()
    {
        co_await take(labelled()); // finds default
        x = labelled().size() + co_await count(); // finds default
        co_await take(labelled(call));
        x = co_await count();
        plain(call);
    }

    QCoro::Task<> closures()
    {
        x = co_await coreWork(c, [name = name, c = c] { return c; }); // finds closure
        co_await take(
            [q = std::move(q)]() mutable {}); // finds closure
        co_await coreWork(c, [this, &v = v] { return v + c; });
        const auto body = [name = name] { return int(name.size()); };
        x = co_await coreWork(c, std::move(body));
        co_await next(p); auto l = [v = v] { return v; };
        Q_UNUSED(l);
        x = invoke([held = name] { return int(held.size()); }) + co_await count(); // finds closure
        x = combine([held = name] { return int(held.size()); }, co_await count()); // finds closure
        const int local = c;
        x = co_await coreWork(c, [=] { return local; }); // finds closure
        x = co_await coreWork(c, [*this] { return c; }); // finds closure
    }

    template <typename T>
    QCoro::Task<> generic(T value)
    {
        co_await take(Item<T>{value, 1}); // finds aggregate braced
    }
    QCoro::Task<> instantiates() { co_await generic(name); }

    QCoro::Task<> fromMacros()
    {
        SEND_CALL(name); // finds aggregate
        x = f(Call{name, 1}) + AWAIT_COUNT; // finds aggregate
    }

    // A trailing requires-clause with braces of its own before the body.
    template <typename T>
    QCoro::Task<> constrained(T value)
        requires requires(T t) { t.size(); }
    {
        co_await take(Call(name, int(value.size()))); // finds aggregate
    }
    QCoro::Task<> instantiatesConstrained() { co_await constrained(name); }

    QCoro::Task<> closureDefaults()
    {
        x = withBody() + co_await count(); // finds default
        x = co_await sendWithBody(); // finds default
        x = withPlainBody() + co_await count();
        x = co_await sendWithPlainBody();
        x = withBody([] { return 1; }) + co_await count();
        x = withBody();
    }

    QCoro::Task<> nestedDefaults()
    {
        x = describeNested(1) + co_await count(); // finds default
        x = describeDeeper() + co_await count(); // finds default
        x = describeNestedBody(1) + co_await count(); // finds default
        x = co_await sendNested(); // finds default
        x = co_await sendNestedBody(); // finds default
        co_await take(Configured(1)); // finds default
        x = tallied() + co_await count(); // finds default
        x = bodied() + co_await count(); // finds default
        x = describeNested(1, 2) + co_await count();
        x = describeNestedPlain(1, 2) + co_await count();
        x = co_await sendNestedPlain();
        co_await take(Configured(1, 2));
        x = describeNested(1);
    }

    int d = 0, cancellation = 0, a = 0, c = 0, v = 0, x = 0;
    QByteArray m_state;
    QString name, qa, qb;
    QThread *caller = nullptr, *target = nullptr;
    QPointer<QObject> task;
    Point p{};
    Call call;
    Namer namer, *pointer = nullptr;
    QString q;
};

} // namespace coroutine_rule_cases
