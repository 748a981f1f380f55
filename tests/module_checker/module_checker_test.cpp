// Pryvo64 and Pryvo32 against processes that hold a probe library loaded under a file name no
// other process on the machine uses. The rows are independent of whatever else runs meanwhile:
// a "found" row depends only on the row's own holders, a "not found" row only on names that
// nobody else can have mapped.

#include "module_checker/child_process.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace lmvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kInUseLine = "libLumivex.so is in use!\n";

enum class Width { k64, k32 };

const char* CheckerPath(Width width)
{
    return width == Width::k64 ? LMVX_PRYVO64 : LMVX_PRYVO32;
}

const char* HolderPath(Width width)
{
    return width == Width::k64 ? LMVX_MODULE_HOLDER64 : LMVX_MODULE_HOLDER32;
}

const char* ProbeModulePath(Width width)
{
    return width == Width::k64 ? LMVX_PROBE_MODULE64 : LMVX_PROBE_MODULE32;
}

// Empty where this kernel runs 32-bit programs, otherwise why it does not. Asked once, by
// starting the 32-bit holder without arguments (it prints its usage and ends).
const std::string& Why32BitProgramsDoNotRun()
{
    static const std::string reason = [] {
        const ProgramResult result = RunProgram({LMVX_MODULE_HOLDER32});
        if (result.startError != ENOEXEC)
            return std::string();
        return std::string("this kernel does not run 32-bit programs (starting a 32-bit program gives ENOEXEC, \"") +
               std::strerror(ENOEXEC) + "\"), so the cases that run one are skipped";
    }();
    return reason;
}

// Whether programs of all these widths run here.
bool CanRun(std::initializer_list<Width> widths)
{
    for (Width width : widths) {
        if (width == Width::k32 && !Why32BitProgramsDoNotRun().empty())
            return false;
    }
    return true;
}

// Unique on the machine: the test process's id and a running number.
std::string UniqueId()
{
    static int counter = 0;
    return std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A copy of the probe library under a unique name, kept loaded by holder processes of one
// width. The holders are killed and the files removed when the object goes, also after a
// failed assertion.
class CLoadedModule
{
public:
    CLoadedModule(Width width, bool spaceInName, const std::string& nameSuffix = {})
        : m_width(width)
    {
        const std::string id = UniqueId();
        m_baseName = (spaceInName ? "lib mc probe " + id + ".so" : "libmcprobe_" + id + ".so") + nameSuffix;
    }

    ~CLoadedModule()
    {
        m_holders.clear();
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }

    const std::string& BaseName() const { return m_baseName; }
    const fs::path& Path() const { return m_path; }

    // `mainExits`: each holder's main thread ends and another keeps the module.
    void Load(int holders, bool mainExits = false)
    {
        std::string dir = std::string(LMVX_MODULE_CHECKER_WORK_DIR) + "/run_XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        m_path = m_dir / m_baseName;
        ASSERT_TRUE(fs::copy_file(ProbeModulePath(m_width), m_path));
        for (int i = 0; i < holders; ++i) {
            std::vector<std::string> argv{HolderPath(m_width), m_path.string()};
            if (mainExits)
                argv.push_back("main-exits");
            auto holder = std::make_unique<CChildProcess>(argv);
            ASSERT_TRUE(holder->IsRunning());
            const std::string reply = holder->ReadLine(60s);
            ASSERT_EQ(reply, "ready");
            if (mainExits) {  // its own exe and maps read empty from then on (bounded wait)
                const std::string exe = "/proc/" + std::to_string(holder->Pid()) + "/exe";
                std::error_code error;
                for (int i = 0; i < 500 && fs::exists(fs::read_symlink(exe, error)); ++i)
                    std::this_thread::sleep_for(10ms);
                ASSERT_TRUE(fs::read_symlink(exe, error).empty()) << "the main thread is still running";
            }
            m_holders.push_back(std::move(holder));
            ASSERT_NO_FATAL_FAILURE(ExpectMapped(m_path.string()));
        }
    }

    // Removes the file while the holders keep it mapped.
    void DeleteFile()
    {
        ASSERT_TRUE(fs::remove(m_path));
        ASSERT_NO_FATAL_FAILURE(ExpectMapped(m_path.string() + " (deleted)"));
    }

private:
    // Proves the fixture: every holder really has the file mapped, so a "not found" row
    // cannot pass only because nothing was loaded.
    void ExpectMapped(const std::string& mapsText) const
    {
        for (const auto& holder : m_holders) {
            // Every thread's view, for a holder whose main thread has ended.
            const std::string dir = "/proc/" + std::to_string(holder->Pid());
            std::string maps = ReadFile(dir + "/maps");
            std::error_code error;
            for (const auto& task : fs::directory_iterator(dir + "/task", error))
                maps += ReadFile(task.path().string() + "/maps");
            ASSERT_NE(maps.find(mapsText), std::string::npos) << "holder " << holder->Pid();
        }
    }

    Width m_width;
    std::string m_baseName;
    fs::path m_dir;
    fs::path m_path;
    std::vector<std::unique_ptr<CChildProcess>> m_holders;
};

// How an argument is made from the row's module.
enum class Arg {
    kBaseName,           // the file name as loaded
    kOtherCase,          // the same in capitals
    kFullPath,           // directory and file name
    kPrefix,             // the file name without its last character
    kLastWord,           // what follows the last space of the file name
    kWithDeletedSuffix,  // the file name followed by " (deleted)"
    kUnknown,            // a name nobody has loaded
    kEmpty,              // ""
    kOwnName,            // the checker program's own file name
};

std::string ArgumentText(Arg arg, const CLoadedModule& module, Width checker)
{
    const std::string& base = module.BaseName();
    switch (arg) {
    case Arg::kBaseName:
        return base;
    case Arg::kOtherCase: {
        std::string upper = base;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    case Arg::kFullPath:
        return module.Path().string();
    case Arg::kPrefix:
        return base.substr(0, base.size() - 1);
    case Arg::kLastWord:
        return base.substr(base.rfind(' ') + 1);
    case Arg::kWithDeletedSuffix:
        return base + " (deleted)";
    case Arg::kUnknown:
        return "libmcabsent_" + UniqueId() + ".so";
    case Arg::kEmpty:
        return "";
    case Arg::kOwnName:
        return fs::path(CheckerPath(checker)).filename().string();
    }
    return {};
}

struct Row
{
    const char* name;
    Width checker;
    int holders;
    Width holderWidth;
    bool spaceInName;
    bool deleteWhileLoaded;
    std::vector<Arg> args;
    int exitCode;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

constexpr Width k64 = Width::k64;
constexpr Width k32 = Width::k32;
constexpr bool kSpace = true;
constexpr bool kDelete = true;

const Row kRows[] = {
    // name                              checker holders width  space   delete   arguments                                exit
    {"NoArguments",                      k64,    1,      k64,   false,  false,   {},                                      0},
    {"NoArguments32",                    k32,    1,      k32,   false,  false,   {},                                      0},
    {"ExactBaseName",                    k64,    1,      k64,   false,  false,   {Arg::kBaseName},                        1},
    {"OtherLetterCase",                  k64,    1,      k64,   false,  false,   {Arg::kOtherCase},                       0},
    {"OtherLetterCase32",                k32,    1,      k32,   false,  false,   {Arg::kOtherCase},                       0},
    {"PathWithDirectory",                k64,    1,      k64,   false,  false,   {Arg::kFullPath},                        0},
    {"PrefixOfBaseName",                 k64,    1,      k64,   false,  false,   {Arg::kPrefix},                          0},
    {"EmptyName",                        k64,    1,      k64,   false,  false,   {Arg::kEmpty},                           0},
    {"UnknownName",                      k64,    1,      k64,   false,  false,   {Arg::kUnknown},                         0},
    {"SameNameTwice",                    k64,    1,      k64,   false,  false,   {Arg::kBaseName, Arg::kBaseName},        1},
    {"UnknownThenLoadedName",            k64,    1,      k64,   false,  false,   {Arg::kUnknown, Arg::kBaseName},         1},
    {"TwoProcessesOneLine",              k64,    2,      k64,   false,  false,   {Arg::kBaseName},                        1},
    {"DeletedWhileLoaded",               k64,    1,      k64,   false,  kDelete, {Arg::kBaseName},                        1},
    {"DeletedSuffixIsNoPartOfTheName",   k64,    1,      k64,   false,  kDelete, {Arg::kWithDeletedSuffix},               0},
    {"NameWithSpace",                    k64,    1,      k64,   kSpace, false,   {Arg::kBaseName},                        1},
    {"LastWordOfNameWithSpace",          k64,    1,      k64,   kSpace, false,   {Arg::kLastWord},                        0},
    {"Only32BitHolderFoundBy32",         k32,    1,      k32,   false,  false,   {Arg::kBaseName},                        1},
    {"Only32BitHolderNotFoundBy64",      k64,    1,      k32,   false,  false,   {Arg::kBaseName},                        0},
    {"Only64BitHolderNotFoundBy32",      k32,    1,      k64,   false,  false,   {Arg::kBaseName},                        0},
    {"SpacedDeletedTwoHolders32",        k32,    2,      k32,   kSpace, kDelete, {Arg::kUnknown, Arg::kBaseName},         1},
    {"OwnProcessNotSkipped",             k64,    0,      k64,   false,  false,   {Arg::kOwnName},                         1},
    {"OwnProcessNotSkipped32",           k32,    0,      k32,   false,  false,   {Arg::kOwnName},                         1},
};

class ModuleCheckerTable : public ::testing::TestWithParam<Row>
{
};

// Every row also proves that nothing is written to standard error.
TEST_P(ModuleCheckerTable, ExitCodeAndOutput)
{
    const Row& row = GetParam();
    if (!CanRun({row.checker, row.holderWidth}))
        GTEST_SKIP() << Why32BitProgramsDoNotRun();
    CLoadedModule module(row.holderWidth, row.spaceInName);
    ASSERT_NO_FATAL_FAILURE(module.Load(row.holders));
    if (row.deleteWhileLoaded) {
        ASSERT_NO_FATAL_FAILURE(module.DeleteFile());
    }

    std::vector<std::string> argv{CheckerPath(row.checker)};
    for (Arg arg : row.args)
        argv.push_back(ArgumentText(arg, module, row.checker));
    const ProgramResult result = RunProgram(argv);

    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.out, row.exitCode == 1 ? kInUseLine : "");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ModuleCheckerTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// Holders whose own files mislead: a main thread that has ended (its exe and maps read empty
// while other threads keep the module), and a file whose name really ends in " (deleted)".
struct OddHolder
{
    const char* name;
    bool mainExits;
    const char* nameSuffix;
    bool askWithoutSuffix;
    int exitCode;
};

class ModuleCheckerOddHolder : public ::testing::TestWithParam<std::tuple<Width, OddHolder>>
{
};

TEST_P(ModuleCheckerOddHolder, ExitCode)
{
    const auto& [width, c] = GetParam();
    if (!CanRun({width}))
        GTEST_SKIP() << Why32BitProgramsDoNotRun();
    CLoadedModule module(width, false, c.nameSuffix);
    ASSERT_NO_FATAL_FAILURE(module.Load(1, c.mainExits));
    std::string name = module.BaseName();
    if (c.askWithoutSuffix)
        name.resize(name.size() - std::string(c.nameSuffix).size());
    const ProgramResult result = RunProgram({CheckerPath(width), name});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ModuleCheckerOddHolder,
    ::testing::Combine(::testing::Values(Width::k64, Width::k32),
                       ::testing::Values(OddHolder{"MainThreadEnded", true, "", false, 1},
                                         OddHolder{"RealDeletedSuffixIsPartOfTheName", false, " (deleted)", false, 1},
                                         OddHolder{"RealDeletedSuffixIsNotStripped", false, " (deleted)", true, 0})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) + (std::get<0>(info.param) == Width::k64 ? "64" : "32");
    });

class ModuleCheckerWidth : public ::testing::TestWithParam<Width>
{
};

std::string WidthName(const ::testing::TestParamInfo<Width>& info)
{
    return info.param == Width::k64 ? "Pryvo64" : "Pryvo32";
}

// Processes that end between the listing of /proc and the reading of their files (and the
// zombies they leave) must neither change the answer nor produce a message.
TEST_P(ModuleCheckerWidth, AnswersStayRightWhileProcessesComeAndGo)
{
    const Width width = GetParam();
    if (!CanRun({width}))
        GTEST_SKIP() << Why32BitProgramsDoNotRun();
    CLoadedModule module(width, false);
    ASSERT_NO_FATAL_FAILURE(module.Load(1));
    CChildProcess churner({"/bin/sh", "-c", "while :; do /bin/true; done"});
    ASSERT_TRUE(churner.IsRunning());

    for (int round = 0; round < 20; ++round) {
        const ProgramResult found = RunProgram({CheckerPath(width), module.BaseName()});
        EXPECT_EQ(found.exitCode, 1);
        EXPECT_EQ(found.out, kInUseLine);
        EXPECT_EQ(found.err, "");
        const ProgramResult absent = RunProgram({CheckerPath(width), ArgumentText(Arg::kUnknown, module, width)});
        EXPECT_EQ(absent.exitCode, 0);
        EXPECT_EQ(absent.out, "");
        EXPECT_EQ(absent.err, "");
    }
}

// Run as another user, the checker cannot read the holder's files: the holder counts as not
// having the module, silently.
TEST_P(ModuleCheckerWidth, ProcessOfAnotherUserCountsAsNotHavingTheModule)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the checker as another user";
    }
    const Width width = GetParam();
    if (!CanRun({width}))
        GTEST_SKIP() << Why32BitProgramsDoNotRun();
    const std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> probe = asNobody;
    probe.push_back(CheckerPath(width));
    if (RunProgram(probe).exitCode != 0) {
        GTEST_SKIP() << "the checker cannot be run as user 65534 here";
    }

    CLoadedModule module(width, false);
    ASSERT_NO_FATAL_FAILURE(module.Load(1));
    std::vector<std::string> argv = asNobody;
    argv.insert(argv.end(), {CheckerPath(width), module.BaseName()});
    const ProgramResult result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    const ProgramResult asOwner = RunProgram({CheckerPath(width), module.BaseName()});
    EXPECT_EQ(asOwner.exitCode, 1);
}

// Each program carries its C++ runtime and has the ELF class of its processor width (read, not
// run: checked on every kernel).
TEST_P(ModuleCheckerWidth, NeedsNothingButTheSystem)
{
    const Width width = GetParam();
    const ProgramResult dynamic = RunProgram({"readelf", "--dynamic", CheckerPath(width)});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find("libc.so.6"), std::string::npos);
    EXPECT_EQ(dynamic.out.find("libstdc++"), std::string::npos);
    EXPECT_EQ(dynamic.out.find("libgcc_s"), std::string::npos);

    const ProgramResult header = RunProgram({"readelf", "--file-header", CheckerPath(width)});
    ASSERT_EQ(header.exitCode, 0) << header.err;
    EXPECT_NE(header.out.find(width == Width::k64 ? "ELF64" : "ELF32"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, ModuleCheckerWidth, ::testing::Values(Width::k64, Width::k32), WidthName);

}  // namespace
}  // namespace lmvx::test
