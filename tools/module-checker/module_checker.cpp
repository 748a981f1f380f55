// Module-in-use checker. Exit code 1, with one line on standard output, when some running
// process has a file mapped whose base name equals one of the arguments; exit code 0
// otherwise (also without arguments, or when the process list cannot be read). Built once per
// processor width; each build looks only at processes of its own width, so that a module
// loaded only in 32-bit processes is reported only by the 32-bit build.
//
// The answer is the exit code: nothing is ever written to standard error, and anything that
// cannot be read (a process that ended, one of another user) counts as "not in use".

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kInUseLine = "libLumivex.so is in use!\n";

// Names exactly as given: no trimming, letter case kept, duplicates kept.
std::vector<std::string_view> g_moduleNames;

void AddModuleName(const char* name)
{
    g_moduleNames.emplace_back(name);
}

class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

constexpr unsigned char kOwnElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// True when the process runs an executable of this build's width.
bool HasOwnWidth(int processDir)
{
    CFileDescriptor exe(openat(processDir, "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    unsigned char ident[EI_NIDENT];
    if (!exe.IsOpen() || pread(exe.Get(), ident, sizeof ident, 0) != static_cast<ssize_t>(sizeof ident))
        return false;
    return std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_CLASS] == kOwnElfClass;
}

// True when `path` (as the maps line prints it) still names the mapped file `inode`: a file
// whose name really ends in " (deleted)" does, a deleted file does not.
bool StillNamesMappedFile(std::string_view path, std::string_view inodeField)
{
    struct stat info {};
    const std::string text(path);
    return stat(text.c_str(), &info) == 0 && std::to_string(info.st_ino) == inodeField;
}

// The base name of the file that a line of /proc/<pid>/maps names, or empty when it names none
// (anonymous memory, "[stack]" and the like). The path is everything after the fifth field and
// may hold spaces; a file deleted while mapped carries the suffix " (deleted)", which is not
// part of its name. A file that is really named so keeps it.
std::string_view MappedBaseName(std::string_view line)
{
    std::size_t pos = 0;
    std::size_t inodeStart = 0;
    for (int field = 0; field < 5; ++field) {
        if (field == 4)
            inodeStart = pos;
        pos = line.find(' ', pos);
        if (pos == std::string_view::npos)
            return {};
        ++pos;
    }
    const std::string_view inode = line.substr(inodeStart, pos - 1 - inodeStart);
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos || line[pos] != '/')
        return {};
    std::string_view path = line.substr(pos);
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted) && !StillNamesMappedFile(path, inode))
        path.remove_suffix(kDeleted.size());
    return path.substr(path.rfind('/') + 1);
}

// Byte-for-byte comparison: same length, letter case counts, first name of the list first.
bool IsNamedModule(std::string_view baseName)
{
    if (baseName.empty())
        return false;
    for (std::string_view name : g_moduleNames) {
        if (name == baseName)
            return true;
    }
    return false;
}

// Reads the file in pieces and tests each line until one is a named module. A line longer than
// the buffer is skipped: no path the kernel prints comes near that length.
bool AnyLineIsNamedModule(int fd)
{
    static char buffer[1 << 16];
    std::size_t used = 0;
    bool skipping = false;
    for (;;) {
        const ssize_t got = read(fd, buffer + used, sizeof buffer - used);
        if (got < 0)  // the process went away while it was read: a cut line proves nothing
            return false;
        if (got == 0)  // a last line without its line end still counts
            return !skipping && used > 0 && IsNamedModule(MappedBaseName({buffer, used}));
        const std::size_t end = used + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* found = std::memchr(buffer + start, '\n', end - start)) {
            const std::size_t lineEnd = static_cast<const char*>(found) - buffer;
            if (!skipping && IsNamedModule(MappedBaseName({buffer + start, lineEnd - start})))
                return true;
            skipping = false;
            start = lineEnd + 1;
        }
        used = end - start;
        std::memmove(buffer, buffer + start, used);
        if (used == sizeof buffer) {
            skipping = true;
            used = 0;
        }
    }
}

// The process's directory is opened once and its files are opened relative to it, so that a
// process id reused by a new process in the meantime is not mistaken for the old one.
bool ThreadHasModule(int threadDir)
{
    if (!HasOwnWidth(threadDir))
        return false;
    CFileDescriptor maps(openat(threadDir, "maps", O_RDONLY | O_CLOEXEC));
    return maps.IsOpen() && AnyLineIsNamedModule(maps.Get());
}

// A process whose main thread has ended (pthread_exit) while others run still has its
// modules mapped, but its own exe and maps read empty: a live thread's files under task/
// show them.
bool AnyTaskHasModule(int processDir)
{
    CFileDescriptor tasks(openat(processDir, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks.IsOpen())
        return false;
    DIR* list = fdopendir(dup(tasks.Get()));
    if (list == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(list)) {
        if (entry->d_name[0] == '.')
            continue;
        CFileDescriptor thread(openat(tasks.Get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        CFileDescriptor exe(thread.IsOpen() ? openat(thread.Get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1);
        if (!exe.IsOpen())
            continue;  // this thread has ended too
        found = ThreadHasModule(thread.Get());
        break;  // every live thread shares the same mappings
    }
    closedir(list);
    return found;
}

bool ProcessHasModule(int procDir, const char* processId)
{
    CFileDescriptor processDir(openat(procDir, processId, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!processDir.IsOpen())
        return false;
    CFileDescriptor exe(openat(processDir.Get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!exe.IsOpen())
        return AnyTaskHasModule(processDir.Get());
    return ThreadHasModule(processDir.Get());
}

bool IsProcessId(const char* entry)
{
    if (*entry == '\0')
        return false;
    for (; *entry != '\0'; ++entry) {
        if (*entry < '0' || *entry > '9')
            return false;
    }
    return true;
}

// Every process is looked at, this tool's own process included.
bool AnyProcessHasModule()
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr)
            break;
        if (IsProcessId(entry->d_name))
            found = ProcessHasModule(dirfd(proc), entry->d_name);
    }
    closedir(proc);
    return found;
}

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    // A reader that has gone away must not turn the answer into a signal death.
    signal(SIGPIPE, SIG_IGN);
    try {
        for (int i = 1; i < argc; ++i)
            AddModuleName(argv[i]);
    } catch (...) {
        return 0;  // out of memory for the list: no search, and no message on standard error
    }
    if (!AnyProcessHasModule())
        return 0;
    WriteAll(STDOUT_FILENO, kInUseLine);
    return 1;
}
