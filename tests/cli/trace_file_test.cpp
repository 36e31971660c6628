#include "../cli_run.h"
#include "../full_file_system.h"
#include "../temp_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A formatted card, a configuration and a journal that a format has written to.
struct Station {
    TempFolder folder{"ostrel-trace"};
    Station() {
        EXPECT_EQ(OstrelCard({"card", "new", path("c.card")}).status, 0);
        folder.write("c.ini", "[Format]\nNextSerial=1000000\n");
        EXPECT_EQ(OstrelCard(args("format", {})).status, 0);
    }
    std::string path(const std::string& name) const { return folder.path(name); }
    std::vector<std::string> args(const std::string& command,
                                  std::vector<std::string> trace) const {
        std::vector<std::string> line{"--reader",  "sim:" + path("c.card"),
                                      "--config",  path("c.ini"),
                                      "--journal", path("j.sqlite")};
        line.insert(line.end(), trace.begin(), trace.end());
        line.push_back(command);
        return line;
    }
};

} // namespace

// Whatever --trace=FILE names, no file is lost and a run never hangs: a file of the run, a
// link, a FIFO (with or without a reader) or a device is refused before the card is read, and
// the files of the run stay byte for byte.
TEST(TraceFile, TargetsThatAreNoTraceAreRefusedUntouched) {
    const struct Case {
        const char* name; // the FILE of --trace=FILE
        std::function<void(const Station&)> make;
        const char* says;
    } cases[] = {
        {"j.sqlite", {}, "c'est le journal"},
        {"c.ini", {}, "c'est la configuration"},
        {"c.card", {}, "c'est la carte du lecteur simulé"},
        {"c.ini.lock", {}, "c'est le verrou de la configuration"},
        {"hard", [](const Station& s) { fs::create_hard_link(s.path("j.sqlite"), s.path("hard")); },
         "c'est le journal"},
        {"link",
         [](const Station& s) {
             s.folder.write("own.log", "");
             ::chmod(s.path("own.log").c_str(), 0600);
             fs::create_symlink("own.log", s.path("link"));
         },
         "lien symbolique"},
        {"config-link",
         [](const Station& s) { fs::create_symlink("c.ini", s.path("config-link")); },
         "c'est la configuration"},
        {"dangling", [](const Station& s) { fs::create_symlink("nowhere", s.path("dangling")); },
         "lien symbolique"},
        {"fifo", [](const Station& s) { ::mkfifo(s.path("fifo").c_str(), 0600); }, "FIFO"},
        {"full",
         [](const Station& s) { ::mknod(s.path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)); },
         "périphérique"},
        {"shared.log",
         [](const Station& s) {
             s.folder.write("shared.log", "à moi\n");
             ::chmod(s.path("shared.log").c_str(), 0644);
         },
         "mode 0644"},
        {"folder", [](const Station& s) { fs::create_directory(s.path("folder")); }, "dossier"},
        {"id_key",
         [](const Station& s) {
             s.folder.write("id_key", "-----BEGIN PRIVATE KEY-----\n");
             ::chmod(s.path("id_key").c_str(), 0600);
         },
         "n'est pas une trace"},
    };
    for (const Case& c : cases) {
        const Station station;
        if (c.make)
            c.make(station);
        const auto before = [&](const std::string& name) { return station.folder.read(name); };
        const std::string journal = before("j.sqlite"), config = before("c.ini"),
                          card = before("c.card");
        const CliRun run =
            OstrelCard(station.args("identify", {"--trace=" + station.path(c.name)}));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name << ": the card is not read";
        EXPECT_EQ(before("j.sqlite"), journal) << c.name;
        EXPECT_EQ(before("c.ini"), config) << c.name;
        EXPECT_EQ(before("c.card"), card) << c.name;
    }
    // A FIFO that has a reader opens without waiting: it is refused all the same.
    const Station station;
    ::mkfifo(station.path("fifo").c_str(), 0600);
    const int reader = ::open(station.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    const CliRun run = OstrelCard(station.args("identify", {"--trace=" + station.path("fifo")}));
    ::close(reader);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("FIFO"), std::string::npos) << run.err;
}

// A trace file of the user's is written after what it holds, or emptied first when asked;
// a new one is its owner's only.
TEST(TraceFile, OwnTraceIsAppendedToOrEmptiedOnRequest) {
    const Station station;
    const std::string trace = station.path("t.log");
    const auto lines = [&] {
        const std::string text = station.folder.read("t.log");
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_EQ(OstrelCard(station.args("identify", {"--trace=" + trace})).status, 0);
    EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto once = lines();
    ASSERT_GT(once, 3);
    ASSERT_EQ(OstrelCard(station.args("identify", {"--trace=" + trace})).status, 0);
    EXPECT_EQ(lines(), 2 * once);
    ASSERT_EQ(
        OstrelCard(station.args("identify", {"--trace=" + trace, "--trace-overwrite"})).status, 0);
    EXPECT_EQ(lines(), once);
}

// A trace that could not be written whole fails the run, as lost standard output does.
TEST(TraceFile, TraceOnAFullDiskFailsTheRun) {
    const Station station;
    const SmallFileSystem disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "no private file system (needs root)";
    disk.fill();
    const CliRun run = OstrelCard(station.args("identify", {"--trace=" + disk.path("t.log")}));
    EXPECT_EQ(run.out, "carte valide\ntype: 255\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("t.log : écriture impossible (No space left on device), trace "
                           "incomplète"),
              std::string::npos)
        << run.err;
}
