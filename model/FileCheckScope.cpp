/*
 * Keeps a per-thread chain of scopes through t_current, each remembering the one it replaced, and
 * answers every file check from the outermost scope's cache so a path reaches the disk once per
 * outermost scope.
 */
#include "model/FileCheckScope.h"

#include <QFileInfo>

namespace {

thread_local FileCheckScope* t_current = nullptr;

} // namespace

FileCheckScope::FileCheckScope(MissingFiles missing)
    : m_outer(t_current)
    , m_missing(missing)
{
    t_current = this;
}

FileCheckScope::~FileCheckScope()
{
    t_current = m_outer;
}

bool FileCheckScope::exists(const QString& path)
{
    FileCheckScope* scope = t_current;
    if (!scope)
        return QFileInfo::exists(path);
    while (scope->m_outer)
        scope = scope->m_outer;
    const auto known = scope->m_answers.constFind(path);
    if (known != scope->m_answers.constEnd())
        return *known;
    // Only the outermost scope's setting decides whether a missing file counts as present; the
    // setting of inner scopes is ignored.
    const bool found = QFileInfo::exists(path) || scope->m_missing == MissingFiles::Present;
    scope->m_answers.insert(path, found);
    return found;
}
