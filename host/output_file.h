// Output files written beside their final place under a temporary name and renamed into place
// only when complete, so that a failed conversion leaves an existing file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class AtomicOutput {
public:
    // Creates the temporary file "<stem>.tmp-XXXXXX<extension>" in the directory of `path`, where
    // the stem is the file name up to its first '.': text before the first '.' is the same as in
    // the final name, which the module turns into the array name of an XPM file.
    // Throws HostError naming `path` when that is impossible.
    explicit AtomicOutput(const std::string& path);
    // Removes the temporary file unless commit() has renamed it.
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& path() const { return path_; }
    // The temporary file's name, relative to directory().
    const std::string& tempName() const { return tempName_; }
    // A descriptor of the output's directory.
    int directory() const { return directory_; }

    // The temporary file as a stream for writing; owned by this object.
    std::FILE* stream();
    // Closes the host's own descriptor, for a writer that opens the file by its name.
    void closeFile();

    // Closes the stream (a failed close throws) and renames the file into place.
    void commit();

private:
    void discard();

    std::string path_;
    std::string tempName_;
    std::string finalName_;
    int directory_ = -1;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// Sets the working directory to `directory` for its lifetime and then back, so that a path
// relative to the output's directory can be handed to the module.
class WorkingDirectory {
public:
    WorkingDirectory(int directory, const std::string& name);  // throws HostError naming `name`
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    int saved_ = -1;
};

}  // namespace host
