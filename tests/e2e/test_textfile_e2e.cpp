// The metrics service's file, written by the built tool: never through a
// planted symlink, never sharing a temporary file with another writer, the
// signals a service manager or a terminal sends, and a file that cannot be
// written, which ends the service loudly. Every wait has a deadline; every
// process started here is stopped here.
#include "proc.h"
#include "sim_child.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace e2e;

ino_t inode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool says_up(const std::string &file, int v)
{
    return read_text(file).find("zt_kav_up{card=\"card\"} " + std::to_string(v) + "\n") !=
           std::string::npos;
}

// A still card the service can read.
std::string make_card(const std::string &dir)
{
    std::string card = dir + "/card";
    EXPECT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);
    return card;
}

// Waits until the service has replaced the file since `before` (another
// inode: every write renames a new file over it).
bool rewritten(const std::string &file, ino_t before, Child &svc)
{
    return wait_until([&] {
               ino_t now = inode_of(file);
               return (now != 0 && now != before) || svc.exited();
           }) &&
           !svc.exited();
}

TEST(Textfile, PlantedSymlinksAreNeverFollowed)
{
    std::string dir = temp_dir();
    std::string card = make_card(dir);
    std::string victim = dir + "/victim";
    {
        FILE *f = fopen(victim.c_str(), "w");
        fputs("victim\n", f);
        fclose(f);
    }
    chmod(victim.c_str(), 0600);
    std::string file = dir + "/m.prom";
    // The temporary name older versions used, planted before the start.
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/.m.prom.tmp").c_str()), 0);

    Child svc;
    svc.spawn(zt_kav_bin(), {"-D", card, "metrics", "--textfile", file, "3600"}, dir, "svc");
    ASSERT_TRUE(wait_until([&] { return says_up(file, 1) || svc.exited(); })) << svc.err();
    // This process's own temporary names, planted while it runs, then a
    // rewrite asked for at once.
    std::string pid = std::to_string(svc.pid);
    for (const std::string &name : {".m.prom." + pid + ".tmp", ".m.prom." + pid + ".1.tmp"})
        ASSERT_EQ(symlink(victim.c_str(), (dir + "/" + name).c_str()), 0);
    ino_t before = inode_of(file);
    kill(svc.pid, SIGHUP);
    ASSERT_TRUE(rewritten(file, before, svc)) << svc.err();
    // FILE itself a symlink: replaced, not followed.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
    before = inode_of(file);
    kill(svc.pid, SIGHUP);
    ASSERT_TRUE(rewritten(file, before, svc)) << svc.err();
    EXPECT_EQ(svc.stop(SIGTERM), 0) << svc.err();

    EXPECT_EQ(read_text(victim), "victim\n");
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const std::string &name :
         {std::string(".m.prom.tmp"), ".m.prom." + pid + ".tmp", ".m.prom." + pid + ".1.tmp"}) {
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " was replaced";
    }
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(says_up(file, 0)) << read_text(file);
    EXPECT_EQ(svc.err(), "");
}

TEST(Textfile, TwoWritersOfOneFileNeverShowAReaderAPart)
{
    std::string dir = temp_dir();
    std::string card = make_card(dir);
    std::string file = dir + "/m.prom";
    Child a, b;
    a.spawn(zt_kav_bin(), {"-D", card, "metrics", "--textfile", file, "0.125"}, dir, "a");
    b.spawn(zt_kav_bin(), {"-D", card, "metrics", "--textfile", file, "0.125"}, dir, "b");
    ASSERT_TRUE(wait_until([&] { return says_up(file, 1) || a.exited() || b.exited(); }));
    // Every read, while both keep replacing the file, is one whole file.
    int partial = 0, reads = 0, changes = 0;
    ino_t last = 0;
    for (; reads < 20000 && changes < 40 && !a.exited() && !b.exited(); reads++) {
        std::string text = read_text(file);
        if (text.empty() || text.back() != '\n' ||
            text.find("zt_kav_up{card=\"card\"} 1\n") == std::string::npos)
            partial++;
        ino_t now = inode_of(file);
        changes += now != last;
        last = now;
    }
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(a.stop(SIGTERM), 0);
    EXPECT_EQ(b.stop(SIGTERM), 0);
    EXPECT_EQ(a.err(), "");
    EXPECT_EQ(b.err(), "");
    // No temporary file left behind.
    EXPECT_EQ(run_bin("/bin/sh", {"-c", "ls -A " + dir + " | grep -c tmp"}).out, "0\n");
}

TEST(Textfile, SignalsOfAServiceManagerAndATerminal)
{
    std::string dir = temp_dir();
    std::string card = make_card(dir);
    std::string file = dir + "/m.prom";
    for (int stop : {SIGTERM, SIGINT}) {
        Child svc;
        svc.spawn(zt_kav_bin(), {"-D", card, "metrics", "--textfile", file, "3600"}, dir, "svc");
        ASSERT_TRUE(wait_until([&] { return says_up(file, 1) || svc.exited(); })) << svc.err();
        // Neither ends the service; SIGHUP writes at once, an hour early.
        kill(svc.pid, SIGPIPE);
        kill(svc.pid, SIGUSR1);
        ino_t before = inode_of(file);
        kill(svc.pid, SIGHUP);
        EXPECT_TRUE(rewritten(file, before, svc)) << "status " << svc.status;
        EXPECT_EQ(svc.stop(stop), 0) << strsignal(stop) << ": " << svc.err();
        EXPECT_TRUE(says_up(file, 0)) << strsignal(stop) << "\n" << read_text(file);
        EXPECT_EQ(svc.err(), "");
        unlink(file.c_str());
    }
}

// Runs the service on card writing file, as an unprivileged user when this
// runs as root (so that permissions hold), and waits for its end.
int serve_until_it_gives_up(Child &svc, const std::string &dir, const std::string &card,
                            const std::string &file)
{
    std::vector<std::string> args{zt_kav_bin(), "-D", card, "metrics", "--textfile", file, "0.25"};
    if (geteuid() == 0)
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    svc.run(args, dir, "svc");
    if (!wait_until([&] { return svc.exited(); }))
        return -1;
    return svc.status;
}

TEST(Textfile, AFileThatCannotBeWrittenEndsTheServiceWithOneLinePerState)
{
    std::string dir = temp_dir();
    chmod(dir.c_str(), 0755);
    std::string card = make_card(dir);
    chmod(card.c_str(), 0644);
    std::string ro = dir + "/ro";
    mkdir(ro.c_str(), 0555);
    std::string isdir = dir + "/isdir";
    mkdir(isdir.c_str(), 0755);
    chmod(isdir.c_str(), 0777);  // writable for the unprivileged run too
    mkdir((isdir + "/m.prom").c_str(), 0755);

    struct Case {
        std::string file;
        std::string first_line;
    } cases[] = {
        {dir + "/missing/m.prom", "metrics: " + dir + "/missing: No such file or directory\n"},
        {isdir + "/m.prom", "metrics: " + isdir + "/m.prom: Is a directory\n"},
        {ro + "/m.prom", "metrics: " + ro + "/.m.prom."},
    };
    for (const Case &c : cases) {
        Child svc;
        EXPECT_EQ(serve_until_it_gives_up(svc, dir, card, c.file), 1)
            << c.file << ": " << svc.err();
        std::string err = svc.err();
        EXPECT_EQ(err.rfind(c.first_line, 0), 0u) << err;
        std::string last = "metrics: " + c.file + ": not written for 0.25 s; stopping\n";
        // The reason once, however often it was tried, then the end.
        EXPECT_EQ(err.substr(err.find('\n') + 1), last) << err;
    }
    // The unprivileged case's reason.
    Child svc;
    serve_until_it_gives_up(svc, dir, card, ro + "/m.prom");
    EXPECT_NE(svc.err().find(".tmp: Permission denied\n"), std::string::npos) << svc.err();
}

TEST(Textfile, AFolderThatComesBackIsWrittenAgain)
{
    std::string dir = temp_dir();
    std::string card = make_card(dir);
    std::string folder = dir + "/later";
    std::string file = folder + "/m.prom";
    Child svc;
    svc.spawn(zt_kav_bin(), {"-D", card, "metrics", "--textfile", file, "30"}, dir, "svc");
    std::string missing = "metrics: " + folder + ": No such file or directory\n";
    ASSERT_TRUE(wait_until([&] { return svc.err() == missing || svc.exited(); })) << svc.err();
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(wait_until([&] { return says_up(file, 1) || svc.exited(); })) << svc.err();
    EXPECT_EQ(svc.stop(SIGTERM), 0);
    EXPECT_EQ(svc.err(), missing + "metrics: " + file + ": written again\n");
}

}  // namespace
