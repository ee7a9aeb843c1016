// Replies of a server's TCP services: the product query's "SInf" message and
// a content-database reply read through its framing (a 16-byte header that
// claims a length, then the data) from a socket whose peer sent the input and
// closed, as queryDatabase reads it; the data is read as a property list.
#include "platform/PropertyList.h"
#include "serverlink/KeloObjectTCP.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    if (const auto name = productNameFromServerInfo(chars, size))
        if (name->size() > kProductNameMax) __builtin_trap();

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // Inputs stay below the socket buffer, so the whole reply is queued at once.
    const int sent = writen(fds[1], chars, int(std::min<size_t>(size, 64 * 1024)));
    close(fds[1]);
    char header[kDatabaseReplyHeaderSize];
    if (sent >= 0 && readn(fds[0], header, sizeof header) == int(sizeof header)) {
        if (const std::optional<uint32_t> n = keloDatabaseReplyLength(header);
            n && *n <= keloTcpLimits().maxReplyData) {
            QByteArray reply(qsizetype(std::min<uint32_t>(*n, 64 * 1024)), Qt::Uninitialized);
            const int got = readn(fds[0], reply.data(), int(reply.size()));
            if (got == int(*n)) {
                QString error;
                PropertyList::read(reply, &error);
            }
        }
    }
    close(fds[0]);
    return 0;
}
