#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace host {

// The SHA-256 of bytes given in pieces, as sha256sum prints it. From OpenSSL's libcrypto: it
// uses the processor's SHA instructions and keeps up with a direct read of a disk (some
// 1.7 GB/s here), where coreutils' sha256sum, built without them, manages a quarter of that
// and would set the pace of every saved run.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The 64 lower-case hexadecimal digits of everything added; the sum starts afresh after.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace host
