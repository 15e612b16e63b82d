// Every example the README and the manual page show is run as shown: the
// table of options on examples/tiny.log, and each command written after a
// "$ " with the output written below it. The manual page's examples read
// the installed examples, so they run twice: on the source tree's, and on
// an install's converter and examples. A doc that drifts from the program
// fails here.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"

namespace {

using quorvane::testing_files::ReadFile;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Source(const std::string& name) { return std::string(QUORVANE_SOURCE) + "/" + name; }

// The folder of quorvane, which the examples call by name; the build's
// folder, which the README's examples call ./build.
std::string BinDir()
{
    const std::string bin = QUORVANE_BIN;
    return bin.substr(0, bin.rfind('/'));
}

// Runs a shell command in dir, with the quorvane in bin on the PATH;
// returns what it wrote to standard output, and its status.
std::string Shell(const std::string& dir, const std::string& command, int& status,
                  const std::string& bin = BinDir())
{
    const std::string script = dir + "/.command";
    std::ofstream(script) << command << "\n";
    const std::string run = "cd '" + dir + "' && PATH='" + bin + "':\"$PATH\" sh .command";
    std::string out;
    if (FILE* p = popen(run.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        const int st = pclose(p);
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else {
        status = -1;
    }
    return out;
}

// A fresh folder holding a copy of examples/ and the build as build/, as
// the examples expect.
class Folder {
public:
    Folder()
    {
        char tmpl[] = "/tmp/quorvane-docs-XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
        EXPECT_EQ(std::system(("cp -r '" + Source("examples") + "' '" + dir + "/' && ln -s '" + BinDir() +
                               "' '" + dir + "/build'")
                                  .c_str()),
                  0);
    }
    ~Folder()
    {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir;
    }
    std::string dir;
};

// One shown command and the lines shown as its output.
struct Example {
    int line;
    std::string command;
    std::string output;
};
using Block = std::vector<Example>;

// The examples of a document, in blocks: a command is a line that starts,
// after the block's indent, with "$ "; the lines below it with the same
// indent, up to the next command, are its output.
std::vector<Block> Examples(const std::vector<std::string>& lines)
{
    std::vector<Block> blocks;
    std::string indent;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::size_t at = l.find("$ ");
        const bool command = at != std::string::npos && l.find_first_not_of(' ') == at;
        if (command && (!open || l.compare(0, at, indent) == 0)) {
            if (!open)
                blocks.emplace_back();
            open = true;
            indent = l.substr(0, at);
            blocks.back().push_back({static_cast<int>(i + 1), l.substr(at + 2), ""});
        } else if (open && !l.empty() && l.compare(0, indent.size(), indent) == 0) {
            blocks.back().back().output += l.substr(indent.size()) + "\n";
        } else {
            open = false;
        }
    }
    return blocks;
}

void RunBlocks(const std::vector<Block>& blocks, const char* doc, const std::string& bin = BinDir())
{
    ASSERT_FALSE(blocks.empty()) << "no examples found in " << doc;
    for (const Block& block : blocks) {
        Folder folder;
        for (const Example& e : block) {
            SCOPED_TRACE(testing::Message() << doc << ":" << e.line << ": $ " << e.command);
            int status = 0;
            std::string out = Shell(folder.dir, e.command, status, bin);
            if (!out.empty() && out.back() != '\n')
                out += '\n';  // a last line without its end is shown as a line
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, e.output);
        }
    }
}

// The UTF-8 of the code point cp, below U+0800, as groff's \[uXXXX] names it.
std::string Utf8(unsigned long cp)
{
    if (cp < 0x80)
        return std::string(1, static_cast<char>(cp));
    return {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
}

// The man page's examples, with groff's escapes for them undone.
std::vector<std::string> ManExampleLines()
{
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& l : Lines(ReadFile(Source("man/quorvane.1")))) {
        if (l == ".EX") {
            in = true;
            lines.emplace_back();
            continue;
        }
        if (l == ".EE") {
            in = false;
            lines.emplace_back();
            continue;
        }
        if (!in)
            continue;
        std::string plain;
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] != '\\')
                plain += l[i];
            else if (l.compare(i, 2, "\\-") == 0)
                plain += '-', ++i;
            else if (l.compare(i, 2, "\\e") == 0)
                plain += '\\', ++i;
            else if (l.compare(i, 4, "\\(aq") == 0)
                plain += '\'', i += 3;
            else if (l.compare(i, 4, "\\(dq") == 0)
                plain += '"', i += 3;
            else if (l.compare(i, 2, "\\&") == 0)
                ++i;
            else if (l.compare(i, 3, "\\[u") == 0 && l.find(']', i) != std::string::npos)
                plain += Utf8(std::stoul(l.substr(i + 3, l.find(']', i) - i - 3), nullptr, 16)), i = l.find(']', i);
            else
                plain += l[i];
        }
        lines.push_back("    " + plain);
    }
    return lines;
}

// The manual page's examples read the logs where the package installs them;
// here they read them from examples, a folder or an install's.
constexpr char kInstalledExamples[] = "/usr/share/doc/quorvane/examples/";

std::vector<Block> ManExamplesReading(const std::string& examples)
{
    std::vector<Block> blocks = Examples(ManExampleLines());
    std::size_t moved = 0;
    for (Block& block : blocks)
        for (Example& e : block)
            for (std::size_t at; (at = e.command.find(kInstalledExamples)) != std::string::npos; ++moved)
                e.command.replace(at, sizeof kInstalledExamples - 1, examples);
    EXPECT_GT(moved, 0u) << "no example of the manual page reads " << kInstalledExamples;
    return blocks;
}

TEST(Docs, ReadmeExamples) { RunBlocks(Examples(Lines(ReadFile(Source("README.md")))), "README.md"); }

// Every link of the README and the pages it leads to names a file of the
// source, or a heading of its page.
TEST(Docs, LinksLeadSomewhere)
{
    int links = 0;
    for (const std::string page : {"README.md", "docs/building.md", "docs/code.md", "docs/performance.md"}) {
        const std::string text = ReadFile(Source(page));
        ASSERT_FALSE(text.empty()) << page;
        const std::string dir = page.find('/') == std::string::npos ? "" : page.substr(0, page.rfind('/') + 1);
        for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos; ++links) {
            at += 2;
            const std::string target = text.substr(at, text.find(')', at) - at);
            SCOPED_TRACE(page + ": " + target);
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const std::string holder = file.empty() ? text : ReadFile(Source(dir + file));
            EXPECT_FALSE(holder.empty()) << "no such file";
            if (hash != std::string::npos) {
                // GitHub's anchor of a heading: lower case, spaces as dashes,
                // other punctuation left out.
                bool found = false;
                for (const std::string& l : Lines(holder)) {
                    if (l.compare(0, 3, "## ") != 0)
                        continue;
                    std::string anchor;
                    for (const char c : l.substr(3))
                        if (std::isalnum(static_cast<unsigned char>(c)))
                            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        else if (c == ' ' || c == '-')
                            anchor += '-';
                    found |= anchor == target.substr(hash + 1);
                }
                EXPECT_TRUE(found) << "no such heading";
            }
        }
    }
    EXPECT_GT(links, 5);
}

TEST(Docs, ManPageExamples) { RunBlocks(ManExamplesReading("examples/"), "man/quorvane.1"); }

// The same examples on what `cmake --install` lays out: its converter, and
// the examples where it puts them. The install names its component, so
// that the build's install_manifest.txt stays the list of the user's own
// install, which the README removes with it.
TEST(Docs, ManPageExamplesInstalled)
{
    char tmpl[] = "/tmp/quorvane-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string prefix = tmpl;
    const std::string install = "'" + std::string(QUORVANE_CMAKE) + "' --install '" + BinDir() +
                                "' --component Unspecified --prefix '" + prefix + "' > '" + prefix +
                                "/install.log' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << ReadFile(prefix + "/install.log");
    RunBlocks(ManExamplesReading(prefix + "/share/doc/quorvane/examples/"), "man/quorvane.1, installed",
              prefix + "/bin");
    EXPECT_EQ(std::system(("rm -rf '" + prefix + "'").c_str()), 0);
}

// The README's table: each option's output on examples/tiny.log, written
// with \r and \n.
TEST(Docs, ReadmeOptionTable)
{
    int rows = 0;
    for (const std::string& l : Lines(ReadFile(Source("README.md")))) {
        if (l.compare(0, 2, "| ") != 0 || l.find("| `") == std::string::npos)
            continue;
        std::vector<std::string> cells;
        for (std::size_t p = 1, q; (q = l.find(" |", p)) != std::string::npos; p = q + 2)
            cells.push_back(l.substr(p + 1, q - p - 1));
        if (cells.size() != 3 || cells[2].size() < 2 || cells[2].front() != '`' ||
            (cells[0] != "(none)" && cells[0].compare(0, 2, "`/") != 0))
            continue;
        std::string options = cells[0] == "(none)" ? "" : cells[0];
        options.erase(std::remove(options.begin(), options.end(), '`'), options.end());
        std::string want;
        const std::string shown = cells[2].substr(1, cells[2].size() - 2);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == '\\' && i + 1 < shown.size() && (shown[i + 1] == 'r' || shown[i + 1] == 'n'))
                want += shown[++i] == 'r' ? '\r' : '\n';
            else
                want += shown[i];
        }
        SCOPED_TRACE(l);
        Folder folder;
        int status = 0;
        Shell(folder.dir, "quorvane examples/tiny.log out.txt " + options, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(folder.dir + "/out.txt"), want);
        ++rows;
    }
    EXPECT_GE(rows, 7) << "the table of options was not found";
}

}  // namespace
