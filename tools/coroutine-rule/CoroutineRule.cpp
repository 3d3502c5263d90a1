// coroutine-rule: finds, in clang's own syntax tree of every translation unit of a compile database, what
// g++ 12 destroys twice in a coroutine (a double free of what it holds; clang builds the same code right):
//
//   aggregate  an aggregate made in a statement that holds a co_await or co_yield: braced or with
//              parentheses, as a temporary or as the variable the statement declares, whatever name or
//              alias the type is spelled with;
//   braced     a braced temporary of any other class in such a statement;
//   closure    a closure that copies what it captures, anywhere in such a statement;
//   default    an aggregate or a closure that copies what it captures, made by a default argument of a
//              function called in such a statement (or by the defaults of the calls in that default, to
//              any depth, or by a default member initialiser of what it makes), and such a default of a
//              coroutine's parameter (made in the statement that awaits it).
//
// Such values are made as named locals before the statement and moved in. Copies and moves of a value
// that exists, and values that functions return, are made correctly. A lambda's body is its own function.
// A function is a coroutine when clang makes its body one (after every macro is expanded, in every
// template instantiation and lambda); every body is parsed, so none is missed for how its text reads.
//
//   coroutine-rule [--root DIR] [--under FOLDER]... [--jobs N] DATABASE...
//       every translation unit whose source (or, for a unity batch, whose target) lies in one of the
//       folders (default: src, tools, bench) under the root (default: the current folder); findings in
//       files under those folders, as "path:line: kind: what", sorted
//   coroutine-rule --fixture FILE --flags-of FOLDER DATABASE
//       FILE alone, compiled with the flags of the first translation unit of FOLDER; findings in FILE
// Exit status: 0 when nothing is found, 1 when something is, 2 when a translation unit does not compile.
#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/ExprCXX.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/AST/StmtCXX.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <clang/Tooling/ArgumentsAdjusters.h>
#include <clang/Tooling/CompilationDatabase.h>
#include <clang/Tooling/JSONCompilationDatabase.h>
#include <clang/Tooling/Tooling.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/VirtualFileSystem.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

using namespace clang;

namespace {

struct Finding {
    std::string file;
    unsigned line = 0;
    std::string kind;
    std::string what;
    bool operator<(const Finding &other) const { return std::tie(file, line, kind, what) < std::tie(other.file, other.line, other.kind, other.what); }
};

struct Options {
    std::string root;
    std::vector<std::string> under;
    std::string fixture; // when set, the only file reported
};

std::string absolute(llvm::StringRef path, llvm::StringRef base = {})
{
    llvm::SmallString<256> made(path);
    if (!llvm::sys::path::is_absolute(made) && !base.empty()) {
        made = base;
        llvm::sys::path::append(made, path);
    }
    llvm::sys::fs::make_absolute(made);
    llvm::sys::path::remove_dots(made, true);
    return std::string(made);
}

// `path` from `base` on, or empty when it is not below it.
std::string below(const std::string &path, const std::string &base)
{
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') return {};
    return path.substr(base.size() + 1);
}

bool inFolders(const std::string &relative, const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders)
        if (relative.compare(0, folder.size() + 1, folder + "/") == 0) return true;
    return false;
}

// The record an expression of this type makes, when it is a class with a definition.
const CXXRecordDecl *recordOf(QualType type)
{
    if (type.isNull() || type->isDependentType()) return nullptr;
    const CXXRecordDecl *record = type->getAsCXXRecordDecl();
    return record && record->hasDefinition() ? record->getDefinition() : nullptr;
}

bool isAggregate(QualType type)
{
    const CXXRecordDecl *record = recordOf(type);
    return record && record->isAggregate();
}

std::string typeName(QualType type, const ASTContext &context)
{
    PrintingPolicy policy(context.getLangOpts());
    policy.SuppressScope = false;
    return type.getUnqualifiedType().getAsString(policy);
}

const Expr *peel(const Expr *expression)
{
    for (;;) {
        if (const auto *cleanups = dyn_cast<ExprWithCleanups>(expression)) expression = cleanups->getSubExpr();
        else if (const auto *bind = dyn_cast<CXXBindTemporaryExpr>(expression)) expression = bind->getSubExpr();
        else if (const auto *materialize = dyn_cast<MaterializeTemporaryExpr>(expression)) expression = materialize->getSubExpr();
        else if (const auto *constant = dyn_cast<ConstantExpr>(expression)) expression = constant->getSubExpr();
        else if (const auto *cast = dyn_cast<ImplicitCastExpr>(expression); cast && cast->getCastKind() == CK_NoOp) expression = cast->getSubExpr();
        else return expression;
    }
}

// What an expression makes, as one of the rule's kinds: "aggregate", "braced", or nothing. `declared`: the
// expression initialises the variable its statement declares (a braced variable of a class with
// constructors is made correctly).
const char *madeBy(const Expr *expression, bool declared)
{
    if (const auto *cast = dyn_cast<CXXFunctionalCastExpr>(expression)) return madeBy(peel(cast->getSubExpr()), declared);
    // In a template, a braced temporary of a type the template's arguments decide: made in every
    // instantiation, which a unit may not make.
    if (const auto *unresolved = dyn_cast<CXXUnresolvedConstructExpr>(expression))
        return unresolved->isListInitialization() && !declared ? "braced" : nullptr;
    if (const auto *list = dyn_cast<InitListExpr>(expression)) {
        if (list->getType()->isDependentType()) return declared ? nullptr : "braced";
        if (!recordOf(list->getType())) return nullptr;
        return isAggregate(list->getType()) ? "aggregate" : declared ? nullptr : "braced";
    }
    if (isa<CXXParenListInitExpr>(expression)) return isAggregate(expression->getType()) ? "aggregate" : nullptr;
    if (const auto *construct = dyn_cast<CXXConstructExpr>(expression)) {
        if (!recordOf(construct->getType())) return nullptr;
        const bool aggregate = isAggregate(construct->getType());
        const bool copy = construct->getConstructor() && construct->getConstructor()->isCopyOrMoveConstructor();
        if (aggregate && !copy) return "aggregate";
        if (construct->isListInitialization() && !declared) return aggregate ? "aggregate" : "braced";
    }
    return nullptr;
}

bool copiesCaptures(const LambdaExpr *lambda)
{
    for (const LambdaCapture &capture : lambda->captures()) {
        if (capture.capturesThis()) {
            if (capture.getCaptureKind() == LCK_StarThis) return true;
            continue;
        }
        if (capture.capturesVLAType()) continue;
        if (capture.getCaptureKind() == LCK_ByCopy) return true;
    }
    return false;
}

// What a default argument makes that g++ 12 destroys twice, anywhere in it (a lambda's body aside): "an
// aggregate (T)" or "a closure that copies what it captures"; empty when nothing. What the calls in it
// bring along is made there too: their own default arguments, to any depth, and the default member
// initialisers of what it makes. Those are no children of their nodes in the tree, but their own
// expressions; `reading` holds the ones on the way, so a default reached again ends there.
std::string madeInDefault(const Stmt *statement, const ASTContext &context, std::set<const Stmt *> &reading)
{
    if (!statement || !reading.insert(statement).second) return {};
    struct Leave {
        std::set<const Stmt *> &reading;
        const Stmt *statement;
        ~Leave() { reading.erase(statement); }
    } leave{reading, statement};
    if (const auto *defaulted = dyn_cast<CXXDefaultArgExpr>(statement)) return madeInDefault(defaulted->getExpr(), context, reading);
    if (const auto *initialised = dyn_cast<CXXDefaultInitExpr>(statement)) return madeInDefault(initialised->getExpr(), context, reading);
    if (const auto *lambda = dyn_cast<LambdaExpr>(statement)) {
        if (copiesCaptures(lambda)) return "a closure that copies what it captures";
        for (const Expr *init : lambda->capture_inits())
            if (std::string found = madeInDefault(init, context, reading); !found.empty()) return found;
        return {};
    }
    if (const auto *expression = dyn_cast<Expr>(statement)) {
        if (const char *kind = madeBy(expression, false); kind && std::string_view(kind) == "aggregate")
            return "an aggregate (" + typeName(expression->getType(), context) + ")";
    }
    for (const Stmt *child : statement->children())
        if (std::string found = madeInDefault(child, context, reading); !found.empty()) return found;
    return {};
}

std::string madeInDefault(const Stmt *statement, const ASTContext &context)
{
    std::set<const Stmt *> reading;
    return madeInDefault(statement, context, reading);
}

// Whether the expression holds a co_await or co_yield of its own (not one in a lambda's body).
bool awaits(const Stmt *statement)
{
    if (!statement) return false;
    if (isa<CoroutineSuspendExpr>(statement) || isa<DependentCoawaitExpr>(statement)) return true;
    if (const auto *lambda = dyn_cast<LambdaExpr>(statement)) {
        for (const Expr *init : lambda->capture_inits())
            if (awaits(init)) return true;
        return false;
    }
    for (const Stmt *child : statement->children())
        if (awaits(child)) return true;
    return false;
}

// Whether a function's return type is a coroutine type: a class with a promise_type.
bool hasPromiseType(QualType type, ASTContext &context)
{
    if (type.isNull()) return false;
    const IdentifierInfo *promise = &context.Idents.get("promise_type");
    const CXXRecordDecl *record = type->getAsCXXRecordDecl();
    if (!record) {
        if (const auto *specialization = type->getAs<TemplateSpecializationType>())
            if (const auto *classTemplate = dyn_cast_or_null<ClassTemplateDecl>(specialization->getTemplateName().getAsTemplateDecl()))
                record = classTemplate->getTemplatedDecl();
    }
    if (!record) return false;
    if (const auto *specialization = dyn_cast<ClassTemplateSpecializationDecl>(record); specialization && !record->hasDefinition())
        record = specialization->getSpecializedTemplate()->getTemplatedDecl();
    if (record->hasDefinition()) record = record->getDefinition();
    return !record->lookup(promise).empty();
}

bool isCoroutine(const FunctionDecl *function, ASTContext &context)
{
    if (const FunctionDecl *definition = function->getDefinition(); definition && isa_and_nonnull<CoroutineBodyStmt>(definition->getBody()))
        return true;
    return hasPromiseType(function->getReturnType(), context);
}

class Checker : public RecursiveASTVisitor<Checker> {
public:
    Checker(ASTContext &context, const Options &options, std::vector<Finding> &findings)
        : m_context(context), m_sources(context.getSourceManager()), m_options(options), m_findings(findings)
    {
    }
    ~Checker() { bodiesRead += m_bodies.size(); }

    // The coroutine bodies read, in all units (those of headers once a unit).
    static inline std::atomic<std::size_t> bodiesRead{0};

    bool shouldVisitTemplateInstantiations() const { return true; }
    bool shouldVisitLambdaBody() const { return true; }

    bool VisitFunctionDecl(FunctionDecl *function)
    {
        checkDefaults(function);
        if (function->doesThisDeclarationHaveABody()) checkBody(function->getBody());
        return true;
    }
    bool VisitLambdaExpr(LambdaExpr *lambda)
    {
        if (const CXXMethodDecl *call = lambda->getCallOperator()) {
            checkDefaults(call);
            checkBody(call->getBody());
        }
        return true;
    }

    // Whether a declaration is the sources' own, worth walking.
    bool ours(const Decl *declaration) const
    {
        const SourceLocation location = m_sources.getExpansionLoc(declaration->getLocation());
        return location.isValid() && !m_sources.isInSystemHeader(location);
    }

private:
    void report(SourceLocation location, const char *kind, std::string what)
    {
        location = m_sources.getExpansionLoc(location);
        if (location.isInvalid()) return;
        const FileID file = m_sources.getFileID(location);
        const auto entry = m_sources.getFileEntryRefForID(file);
        if (!entry) return;
        std::string path(entry->getFileEntry().tryGetRealPathName());
        if (path.empty()) path = absolute(entry->getName());
        std::string shown;
        if (!m_options.fixture.empty()) {
            if (path != m_options.fixture) return;
            shown = path;
        } else {
            shown = below(path, m_options.root);
            if (shown.empty() || !inFolders(shown, m_options.under)) return;
        }
        m_findings.push_back({shown, m_sources.getExpansionLineNumber(location), kind, std::move(what)});
    }

    // A coroutine's parameters whose defaults make an aggregate: made in the statement that calls it.
    void checkDefaults(const FunctionDecl *function)
    {
        bool coroutine = false, known = false;
        for (const ParmVarDecl *parameter : function->parameters()) {
            if (!parameter->hasDefaultArg() || parameter->hasUnparsedDefaultArg() || parameter->hasUninstantiatedDefaultArg() ||
                parameter->hasInheritedDefaultArg())
                continue;
            if (!known) {
                coroutine = isCoroutine(function, m_context);
                known = true;
            }
            if (!coroutine) return;
            if (const std::string made = madeInDefault(parameter->getDefaultArg(), m_context); !made.empty())
                report(parameter->getDefaultArg()->getBeginLoc(), "default",
                       "the coroutine " + function->getQualifiedNameAsString() + " makes " + made + " as a default argument");
        }
    }

    void checkBody(const Stmt *body)
    {
        const auto *coroutine = dyn_cast_or_null<CoroutineBodyStmt>(body);
        if (!coroutine || !m_bodies.insert(coroutine).second) return;
        statement(coroutine->getBody());
    }

    void statement(const Stmt *statement)
    {
        if (!statement) return;
        if (const auto *expression = dyn_cast<Expr>(statement)) return fullExpression(expression, false);
        if (const auto *declarations = dyn_cast<DeclStmt>(statement)) {
            for (const Decl *declaration : declarations->decls())
                if (const auto *variable = dyn_cast<VarDecl>(declaration); variable && variable->getInit())
                    fullExpression(variable->getInit(), true);
            return;
        }
        // The promise's call repeats the operand.
        if (const auto *coReturn = dyn_cast<CoreturnStmt>(statement)) return fullExpression(coReturn->getOperand(), false);
        if (const auto *rangeFor = dyn_cast<CXXForRangeStmt>(statement)) {
            this->statement(rangeFor->getInit());
            fullExpression(rangeFor->getRangeInit(), false);
            return this->statement(rangeFor->getBody());
        }
        for (const Stmt *child : statement->children()) this->statement(child);
    }

    void fullExpression(const Expr *expression, bool declares)
    {
        if (!expression || !awaits(expression)) return;
        m_seen.clear();
        walk(expression, declares ? peel(expression) : nullptr, nullptr);
    }

    // Everything the awaiting statement makes. `declared`: the expression that initialises the declared
    // variable; `call`: the call whose arguments are being walked.
    void walk(const Stmt *statement, const Expr *declared, const Expr *call)
    {
        if (!statement || !m_seen.insert(statement).second) return;
        if (const auto *lambda = dyn_cast<LambdaExpr>(statement)) {
            if (copiesCaptures(lambda)) report(lambda->getBeginLoc(), "closure", "a closure that copies what it captures");
            for (const Expr *init : lambda->capture_inits()) walk(init, declared, call);
            return;
        }
        // The awaiter's own calls (ready, suspend, resume) are the compiler's.
        if (const auto *suspend = dyn_cast<CoroutineSuspendExpr>(statement)) {
            walk(suspend->getOperand(), declared, call);
            walk(suspend->getCommonExpr(), declared, call);
            return;
        }
        if (const auto *defaulted = dyn_cast<CXXDefaultArgExpr>(statement)) {
            if (const std::string made = madeInDefault(defaulted->getExpr(), m_context); !made.empty()) {
                const ParmVarDecl *parameter = defaulted->getParam();
                const auto *function = dyn_cast_or_null<FunctionDecl>(parameter->getDeclContext());
                report(call ? call->getExprLoc() : defaulted->getUsedLocation(), "default",
                       "a default argument of " + (function ? function->getQualifiedNameAsString() : std::string("a call")) + " makes " + made);
            }
            return;
        }
        // A default member initialiser is made where the object that leaves its member out is.
        if (const auto *initialised = dyn_cast<CXXDefaultInitExpr>(statement)) {
            if (const std::string made = madeInDefault(initialised->getExpr(), m_context); !made.empty())
                report(initialised->getUsedLocation(), "default",
                       "the default member initialiser of " + initialised->getField()->getQualifiedNameAsString() + " makes " + made);
            return;
        }
        if (const auto *expression = dyn_cast<Expr>(statement)) {
            if (const char *kind = madeBy(expression, expression == declared)) {
                report(expression->getBeginLoc(), kind,
                       std::string(std::string_view(kind) == "aggregate" ? "an aggregate (" : "a braced temporary (") +
                           typeName(expression->getType(), m_context) + ") made in a statement that awaits");
                // One per place: what it holds is part of it.
                return;
            }
        }
        const Expr *calling = isa<CallExpr>(statement) || isa<CXXConstructExpr>(statement) ? cast<Expr>(statement) : call;
        // `auto x = T{…}` declares as `T x{…}` does.
        if (const auto *functional = dyn_cast<CXXFunctionalCastExpr>(statement); functional && functional == declared)
            declared = peel(functional->getSubExpr());
        for (const Stmt *child : statement->children()) walk(child, declared, calling);
    }

    ASTContext &m_context;
    SourceManager &m_sources;
    const Options &m_options;
    std::vector<Finding> &m_findings;
    std::set<const Stmt *> m_bodies;
    std::set<const Stmt *> m_seen;
};

class Consumer : public ASTConsumer {
public:
    Consumer(const Options &options, std::vector<Finding> &findings) : m_options(options), m_findings(findings) {}

    // Only the declarations this unit parses itself (none of the precompiled header's), walked once the
    // templates they use are instantiated.
    bool HandleTopLevelDecl(DeclGroupRef group) override
    {
        m_declarations.insert(m_declarations.end(), group.begin(), group.end());
        return true;
    }
    void HandleTranslationUnit(ASTContext &context) override
    {
        Checker checker(context, m_options, m_findings);
        for (Decl *declaration : m_declarations)
            if (checker.ours(declaration)) checker.TraverseDecl(declaration);
    }

private:
    const Options &m_options;
    std::vector<Finding> &m_findings;
    std::vector<Decl *> m_declarations;
};

class Action : public ASTFrontendAction {
public:
    Action(const Options &options, std::vector<Finding> &findings) : m_options(options), m_findings(findings) {}
    std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance &, StringRef) override
    {
        return std::make_unique<Consumer>(m_options, m_findings);
    }

private:
    const Options &m_options;
    std::vector<Finding> &m_findings;
};

class ActionFactory : public tooling::FrontendActionFactory {
public:
    ActionFactory(const Options &options, std::vector<Finding> &findings) : m_options(options), m_findings(findings) {}
    std::unique_ptr<FrontendAction> create() override { return std::make_unique<Action>(m_options, m_findings); }

private:
    const Options &m_options;
    std::vector<Finding> &m_findings;
};

// Errors only: a unit's warnings are the build's business.
class ErrorPrinter : public TextDiagnosticPrinter {
public:
    ErrorPrinter() : TextDiagnosticPrinter(llvm::errs(), new DiagnosticOptions) {}
    void HandleDiagnostic(DiagnosticsEngine::Level level, const Diagnostic &info) override
    {
        if (level < DiagnosticsEngine::Error) return;
        TextDiagnosticPrinter::HandleDiagnostic(level, info);
    }
};

// One compile command, for any file asked for: a fixture compiled as a unit of the sources is.
class FixtureDatabase : public tooling::CompilationDatabase {
public:
    explicit FixtureDatabase(tooling::CompileCommand command) : m_command(std::move(command)) {}
    std::vector<tooling::CompileCommand> getCompileCommands(StringRef) const override { return {m_command}; }
    std::vector<std::string> getAllFiles() const override { return {m_command.Filename}; }

private:
    tooling::CompileCommand m_command;
};

struct Unit {
    const tooling::CompilationDatabase *database;
    std::string file;
};

// Where a unit belongs: its source from the root on, or, for one the build made (a unity batch), its
// place in the build folder, which follows the sources'. Generated units (moc, precompiled headers,
// resources) hold nothing of the rule's.
std::string placeOf(const std::string &file, const std::string &root, const std::string &buildFolder)
{
    if (file.find("_autogen/") != std::string::npos || file.find("cmake_pch") != std::string::npos || file.find("/.rcc/") != std::string::npos)
        return {};
    if (std::string inBuild = below(file, buildFolder); !inBuild.empty()) {
        // A unity batch is where the first source it includes is (a test program's batch is made in the
        // tests folder's scope, whatever folder its sources are in).
        if (inBuild.find("/Unity/") != std::string::npos) {
            if (auto text = llvm::MemoryBuffer::getFile(file)) {
                const llvm::StringRef content = (*text)->getBuffer();
                const std::size_t include = content.find("#include \"");
                if (include != llvm::StringRef::npos) {
                    const std::size_t from = include + 10, to = content.find('"', from);
                    if (to != llvm::StringRef::npos) {
                        if (std::string source = below(absolute(content.slice(from, to), llvm::sys::path::parent_path(file)), root); !source.empty())
                            return source;
                    }
                }
            }
        }
        return inBuild;
    }
    return below(file, root);
}

[[noreturn]] void usage()
{
    std::fputs("usage: coroutine-rule [--root DIR] [--under FOLDER]... [--jobs N] DATABASE...\n"
               "       coroutine-rule --fixture FILE --flags-of FOLDER DATABASE\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    options.root = absolute(".");
    std::vector<std::string> databases;
    std::string flagsOf;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) usage();
            return std::string(argv[++i]);
        };
        if (argument == "--root") options.root = absolute(value());
        else if (argument == "--under") options.under.push_back(value());
        else if (argument == "--jobs") jobs = std::max(1, std::atoi(value().c_str()));
        else if (argument == "--fixture") options.fixture = absolute(value());
        else if (argument == "--flags-of") flagsOf = value();
        else if (!argument.empty() && argument[0] == '-') usage();
        else databases.push_back(absolute(argument));
    }
    if (databases.empty() || options.fixture.empty() != flagsOf.empty()) usage();
    if (options.under.empty()) options.under = {"src", "tools", "bench"};

    std::vector<std::unique_ptr<tooling::CompilationDatabase>> loaded;
    std::vector<Unit> units;
    for (const std::string &path : databases) {
        std::string error;
        auto database = tooling::JSONCompilationDatabase::loadFromFile(path, error, tooling::JSONCommandLineSyntax::AutoDetect);
        if (!database) {
            std::fprintf(stderr, "coroutine-rule: %s\n", error.c_str());
            return 2;
        }
        const std::string buildFolder = std::string(llvm::sys::path::parent_path(path));
        for (const std::string &file : database->getAllFiles()) {
            const std::string place = placeOf(file, options.root, buildFolder);
            if (place.empty()) continue;
            if (!options.fixture.empty()) {
                if (!inFolders(place, {flagsOf}) || !units.empty()) continue;
                // The fixture in place of the unit's source.
                tooling::CompileCommand command = database->getCompileCommands(file).front();
                for (std::string &word : command.CommandLine)
                    if (word == command.Filename || absolute(word, command.Directory) == file) word = options.fixture;
                command.Filename = options.fixture;
                loaded.push_back(std::make_unique<FixtureDatabase>(std::move(command)));
                units.push_back({loaded.back().get(), options.fixture});
            } else if (inFolders(place, options.under)) {
                units.push_back({database.get(), file});
            }
        }
        loaded.push_back(std::move(database));
    }
    if (units.empty()) {
        std::fputs("coroutine-rule: no translation unit to read\n", stderr);
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::vector<Finding> findings;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t index; (index = next++) < units.size();) {
            const Unit &unit = units[index];
            // A file system of its own: the units are read side by side, each from its own folder.
            tooling::ClangTool tool(*unit.database, {unit.file}, std::make_shared<PCHContainerOperations>(), llvm::vfs::createPhysicalFileSystem());
            // Clang's own headers as the compiler that built the precompiled headers has them.
            tool.appendArgumentsAdjuster(tooling::getInsertArgumentAdjuster("-resource-dir=" ORVANE_CLANG_RESOURCE_DIR, tooling::ArgumentInsertPosition::END));
            ErrorPrinter errors;
            tool.setDiagnosticConsumer(&errors);
            std::vector<Finding> found;
            ActionFactory factory(options, found);
            const int status = tool.run(&factory);
            std::lock_guard lock(mutex);
            if (status != 0 || errors.getNumErrors() > 0) failed = true;
            findings.insert(findings.end(), found.begin(), found.end());
        }
    };
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < std::min<std::size_t>(jobs, units.size()); ++k) threads.emplace_back(work);
    for (std::thread &thread : threads) thread.join();

    std::sort(findings.begin(), findings.end());
    findings.erase(std::unique(findings.begin(), findings.end(),
                               [](const Finding &a, const Finding &b) { return a.file == b.file && a.line == b.line && a.kind == b.kind; }),
                   findings.end());
    for (const Finding &finding : findings) std::printf("%s:%u: %s: %s\n", finding.file.c_str(), finding.line, finding.kind.c_str(), finding.what.c_str());
    // Both streams may go into one file (scripts/test's log): the findings, which the buffer would write
    // in pieces of its own size, are all out before the summary, so no line of either is split.
    std::fflush(stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "coroutine-rule: %zu translation units and %zu coroutine bodies read in %.1f s, %zu findings\n", units.size(),
                 Checker::bodiesRead.load(), seconds, findings.size());
    if (failed) return 2;
    return findings.empty() ? 0 : 1;
}
