#pragma once
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

namespace orvane {

// What the review area shows: one side of a changed file, or a commit.
struct GitSelection {
    enum class Kind { file, commit };

    Kind kind = Kind::file;
    QString path; // a file's repository-relative path
    bool staged = false; // a file's index side rather than its working tree
    QString commit; // a commit's identifier

    static GitSelection file(QString path, bool staged) { return {Kind::file, std::move(path), staged, {}}; }
    static GitSelection commitOf(QString id) { return {Kind::commit, {}, false, std::move(id)}; }

    bool isFile() const { return kind == Kind::file; }
    bool isCommit() const { return kind == Kind::commit; }

    bool operator==(const GitSelection &other) const
    {
        if (kind != other.kind) return false;
        return kind == Kind::file ? path == other.path && staged == other.staged : commit == other.commit;
    }
};

inline size_t qHash(const GitSelection &selection, size_t seed = 0) noexcept
{
    return selection.isFile() ? qHashMulti(seed, 0, selection.path, selection.staged) : qHashMulti(seed, 1, selection.commit);
}

} // namespace orvane
