// Output files. A new or regular output is written as a file without a name in the directory of
// its final place (O_TMPFILE) and given its name only when complete, so that a failed or killed
// conversion leaves an existing file as it was and nothing beside it; where the file system
// cannot do that, under a temporary name of the host's own that is renamed into place. An output
// that exists and is no regular file (a FIFO, a device, or a link to one) is written into
// directly, as a shell's redirection would, and never replaced.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
public:
    // Opens `path` for writing: directly when it is an existing FIFO or device (waiting, as a
    // redirection does, for a FIFO's reader), else through an unnamed file, or the temporary file
    // "xpmhost-XXXXXX.tmp", in the directory of the file that `path` finally names. A directory,
    // a name too long for its file system, or a loop of symbolic links, is refused. Throws
    // HostError naming `path`.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless commit() has put it into place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // The file name of what is written in the end (a link's target's), without its directory.
    const std::string& finalName() const { return finalName_; }
    // The descriptor that is written, for a writer of its own; -1 once stream() has taken it.
    int descriptor() const { return fd_; }

    // The output as a stream for writing; owned by this object.
    std::FILE* stream();

    // Writes out the stream, gives the file its name (a failed close throws) or renames a
    // temporary file into place.
    void commit();

private:
    void closeFile();
    void linkIntoPlace(int fd);

    std::string path_;
    std::string tempName_;  // empty while unnamed or when writing directly
    std::string finalName_;
    int directory_ = -1;  // kept open for the next output into the same directory
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// A file without a name in the temporary directory ($TMPDIR, else /tmp), read and written through
// the descriptor: nothing remains of it when the process ends in any way, and no name that someone
// else planted there is followed. Throws HostError naming `name`.
int anonymousTemporaryFile(const std::string& name);

}  // namespace host
