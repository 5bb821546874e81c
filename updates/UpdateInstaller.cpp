#include "updates/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane {

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

bool copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const mode_t mode = (source.permissions() & QFileDevice::ExeOwner) ? 0755 : 0644;
    const int descriptor = ::open(nativePath(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
        return false;
    QFile target;
    if (!target.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty() || target.write(block) != block.size())
            return false;
    }
    return target.flush() && ::fchmod(descriptor, mode) == 0 && ::fsync(descriptor) == 0;
}

bool exists(const QString& path)
{
    struct stat status;
    return ::lstat(nativePath(path).constData(), &status) == 0;
}

void execute(const QString& executable, const QStringList& arguments)
{
    QList<QByteArray> storage{nativePath(executable)};
    for (const QString& argument : arguments.mid(1))
        storage.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv.front(), argv.data());
}

} // namespace

QString UpdateInstaller::executable(const QString& installRoot)
{
    return QDir(installRoot).filePath(QStringLiteral("bin/quillvane"));
}

UpdateInstaller::UpdateInstaller(RenameFunction rename)
    : m_rename(rename ? std::move(rename) : [](const QString& from, const QString& to) {
        return ::rename(nativePath(from).constData(), nativePath(to).constData()) == 0;
    })
{
}

bool UpdateInstaller::isWritableInstall(const QString& installRoot)
{
    const QDir root(installRoot);
    for (const QString& folder : {QStringLiteral("."), QStringLiteral("bin"), QStringLiteral("share/quillvane")}) {
        if (::access(nativePath(root.filePath(folder)).constData(), W_OK | X_OK) != 0)
            return false;
    }
    return true;
}

Result<void, UpdateError> UpdateInstaller::swapIn(const UpdateInstallPlan& plan)
{
    const QDir root(plan.installRoot);
    QDir work(root.filePath(workFolderName));
    if (work.exists() && !work.removeRecursively())
        return UpdateError::installFailed;
    if (!root.mkpath(workFolderName + QStringLiteral("/incoming")) || !root.mkpath(workFolderName + QStringLiteral("/previous")))
        return UpdateError::installFailed;
    QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    for (const QString& file : plan.files) {
        const QString incoming = work.filePath(QStringLiteral("incoming/") + file);
        if (!QDir().mkpath(QFileInfo(incoming).path()) || !copyFile(QDir(plan.stagedRoot).filePath(file), incoming)) {
            work.removeRecursively();
            return UpdateError::installFailed;
        }
    }

    QList<Move> moves;
    m_madeFolders.clear();
    for (const QString& file : plan.files) {
        const QString target = root.filePath(file);
        Move move{file};
        bool moved = makeFolder(plan.installRoot, QFileInfo(file).path());
        if (moved && exists(target)) {
            const QString aside = work.filePath(QStringLiteral("previous/") + file);
            moved = QDir().mkpath(QFileInfo(aside).path()) && m_rename(target, aside);
            move.hadOld = moved;
        }
        if (moved)
            move.placed = m_rename(work.filePath(QStringLiteral("incoming/") + file), target);
        moves.append(move);
        if (!moved || !move.placed) {
            undo(plan.installRoot, moves);
            work.removeRecursively();
            return UpdateError::installFailed;
        }
    }
    QDir(work.filePath(QStringLiteral("incoming"))).removeRecursively();
    return {};
}

bool UpdateInstaller::makeFolder(const QString& installRoot, const QString& relative)
{
    const QDir root(installRoot);
    QString path;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
        if (exists(root.filePath(path)))
            continue;
        if (!root.mkdir(path))
            return false;
        m_madeFolders.append(path);
    }
    return true;
}

void UpdateInstaller::undo(const QString& installRoot, const QList<Move>& moves)
{
    const QDir root(installRoot);
    const QDir work(root.filePath(workFolderName));
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const QString target = root.filePath(move->path);
        if (move->placed)
            ::unlink(nativePath(target).constData());
        if (move->hadOld)
            m_rename(work.filePath(QStringLiteral("previous/") + move->path), target);
    }
    for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder)
        root.rmdir(*folder);
    m_madeFolders.clear();
}

void UpdateInstaller::rollBack(const UpdateInstallPlan& plan)
{
    QList<Move> moves;
    const QDir work(QDir(plan.installRoot).filePath(workFolderName));
    for (const QString& file : plan.files)
        moves.append({file, exists(work.filePath(QStringLiteral("previous/") + file)), true});
    undo(plan.installRoot, moves);
    QDir(work).removeRecursively();
}

void UpdateInstaller::finish(const QString& installRoot)
{
    QDir(QDir(installRoot).filePath(workFolderName)).removeRecursively();
}

int UpdateInstaller::complete(const UpdateInstallPlan& plan, const QStringList& arguments)
{
    UpdateInstaller installer;
    const QString program = executable(plan.installRoot);
    const auto swapped = installer.swapIn(plan);
    QDir(plan.stagedRoot).removeRecursively();
    if (swapped && !plan.relaunches)
        return 0;
    if (swapped) {
        execute(program, arguments);
        std::fprintf(stderr, "The updated Quillvane could not be started (%s); the previous version is put back.\n",
                     std::strerror(errno));
        installer.rollBack(plan);
    }
    std::fprintf(stderr, "The update could not be installed; this version of Quillvane stays.\n");
    if (!plan.relaunches)
        return 1;
    ::setenv("QUILLVANE_UPDATE_FAILED", "1", 1);
    execute(program, arguments);
    return 1;
}

} // namespace quillvane
