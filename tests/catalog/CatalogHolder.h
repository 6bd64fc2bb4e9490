/*
 * Runs a ShootCatalog in a forked child and drives it over two pipes with newline-ended words: the
 * parent sends "save" or "close", and the child answers "open", "saved", "closed" or "failed:
 * ...". The constructor returns only once the child has opened and read the catalog, so its locks
 * are held from then on. saveNext and close each wait for their answer. kill and close reap the
 * child and set pid_ to -1, so the destructor signals only a child still running.
 */
#pragma once

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"

namespace orvane::testing {

// Another program with a catalog open: a child process that opens it by `name` and reads it, then, as
// told, saves the next of `later`, or closes the catalog and ends; or it is killed, as a crash ends it.
// Its locks are another process's, as a second window's would be.
class CatalogHolder {
public:
    CatalogHolder(const std::filesystem::path& name, std::vector<ShootSession> later) {
        int toChild[2], fromChild[2];
        // toChild carries parent to child, fromChild the reverse; each side closes the ends it
        // does not use.
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        // Flushes stdio before forking, so buffered output is not written again by the child.
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        // The child never returns here: hold always ends in _exit.
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            hold(name, later, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = fromChild[0];
        out_ = toChild[1];
        // A destructor does not run for a throwing constructor, so a child that failed or died is
        // killed and the pipes are closed here.
        try {
            expect("open");
        } catch (...) {
            kill();
            ::close(in_);
            ::close(out_);
            throw;
        }
    }
    ~CatalogHolder() {
        if (pid_ > 0) kill();
        ::close(in_);
        ::close(out_);
    }
    CatalogHolder(const CatalogHolder&) = delete;
    CatalogHolder& operator=(const CatalogHolder&) = delete;

    void saveNext() {
        send("save");
        expect("saved");
    }
    // Closes the catalog as the program's own close does, and waits for the process to end.
    void close() {
        send("close");
        expect("closed");
        wait();
    }
    // SIGKILL gives the child no chance to run its catalog's destructor, as a crash would.
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    // The catalog lives in an inner scope, so it is destroyed before "closed" is said. Any
    // exception, such as running out of shoots, becomes a "failed" line and exit status 1. _exit
    // skips the atexit handlers and static destructors copied from the parent.
    [[noreturn]] static void hold(const std::filesystem::path& name, const std::vector<ShootSession>& later, int in,
                                  int out) {
        int status = 0;
        try {
            std::size_t next = 0;
            {
                ShootCatalog catalog(name);
                (void)catalog.listShoots();
                tell(out, "open");
                // Stops on "close" or at end of input, when the parent's write end is gone; any
                // other line counts as a save.
                for (std::string line; readLine(in, line) && line != "close";) {
                    if (next >= later.size()) throw std::runtime_error("no shoot left to save");
                    catalog.save(later[next++]);
                    tell(out, "saved");
                }
            }
            tell(out, "closed");
        } catch (const std::exception& error) {
            tell(out, std::string("failed: ") + error.what());
            status = 1;
        }
        ::_exit(status);
    }
    static void tell(int fd, const std::string& line) {
        const std::string bytes = line + "\n";
        // A failed or short write ends the child with status 2.
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(2);
    }
    static bool readLine(int fd, std::string& line) {
        line.clear();
        char c = 0;
        // Reads one byte at a time, so nothing after the newline is taken from the pipe; end of
        // input returns false even after a partial line.
        while (::read(fd, &c, 1) == 1) {
            if (c == '\n') return true;
            line += c;
        }
        return false;
    }
    void send(const std::string& line) const {
        const std::string bytes = line + "\n";
        if (::write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("the holder is gone");
    }
    void expect(const std::string& wanted) const {
        std::string line;
        // At end of input the partial line read so far is what the message shows.
        if (!readLine(in_, line) || line != wanted)
            throw std::runtime_error("the holder said “" + line + "” where “" + wanted + "” was due");
    }
    void wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace orvane::testing
