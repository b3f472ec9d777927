// Any bytes as a stored mail file: the MIME reader must end, keep its
// limits and report only well-formed lines; names from the message never
// leave the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "header.h"
#include "mime.h"
#include "paths.h"

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    // A name from a message is one plain component.
    const std::string name = postwick::safeFileName(postwick::decodeHeader(in.substr(0, 600)));
    if (name.find('/') != std::string::npos || name == "." || name == ".." ||
        name.find('\0') != std::string::npos)
        std::abort();

    const int fd = ::memfd_create("mail", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // HEAD and GETNOF write no file; the folder is never used.
    const postwick::Folder nowhere{"/nonexistent-folder/", "/nonexistent-folder/"};
    for (auto command : {postwick::MimeCommand::Head, postwick::MimeCommand::GetNoFiles}) {
        postwick::ResultLines lines;
        std::string error;
        const int n = postwick::readMime(command, path, nowhere, lines, error);
        if (n < 0 || static_cast<std::size_t>(n) != lines.size() || lines.size() > postwick::kMaxResultLines) std::abort();
        if (n == 0 && error.empty()) std::abort();
        for (const auto& l : lines) {
            if (!l) std::abort();
            if (l->size() > static_cast<std::size_t>(size) * 4 + postwick::kMaxHeaderLine + 64) std::abort();
            if (command == postwick::MimeCommand::Head && startsWith(*l, "Body: ")) std::abort();
            if (command == postwick::MimeCommand::GetNoFiles && (startsWith(*l, "File") || startsWith(*l, "Body-Length:")))
                std::abort();
        }
    }
    ::close(fd);
    return 0;
}
