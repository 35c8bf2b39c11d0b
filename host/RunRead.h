#pragma once

#include "host/Device.h"
#include "host/Sha256.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What a save and a write of a run of sectors share: reading the run off the device in bulk,
// with the unreadable sectors found and handed on as zeros, and summing a file as it is written.

namespace host::runs {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kChunk = 4u << 20;

// `length` bytes of `fd` from `at` on into `bytes`, whose room is kept from call to call;
// false when the file holds fewer.
bool readAt(int fd, std::uint64_t at, std::size_t length, std::string& bytes);

// Hands `length` bytes of `fd` from `at` on to `use` in chunks, each with its offset from `at`;
// false when the file holds fewer.
bool eachChunk(int fd, std::uint64_t at, std::uint64_t length,
               const std::function<void(std::string_view chunk, std::uint64_t offset)>& use);

std::optional<std::uint64_t> deviceSectors(host::Device& device);

// Reads sectors [first, first + count) of the device to `take`; an unreadable sector is handed
// on as zeros and added to `bad`. False when stopped, or when the device went.
struct RunReader {
    RunReader(host::Device& from, const host::RunTaker& taker,
              const std::function<bool(std::uint64_t)>& idler, int sinkFile = -1)
        : device(from)
        , take(taker)
        , idle(idler)
        , sink(sinkFile) {}

    host::Device& device;
    const host::RunTaker& take;
    const std::function<bool(std::uint64_t)>& idle; // with the bytes handed on so far
    int sink; // the file the sectors go into from its start, by the device itself; -1: to `take`
    std::vector<std::uint64_t> bad;
    std::uint64_t handed = 0;
    bool stopped = false;
    bool failedToTake = false;
    bool gone = false;

    // Reads the sectors at once; gives how many came whole, and whether all did.
    bool readAtOnce(std::uint64_t first, std::uint64_t count, std::uint64_t& got);
    bool zeros(std::uint64_t sector);
    // The sectors from `first` on, of which reading them at once has just failed.
    bool narrow(std::uint64_t first, std::uint64_t count);
    bool part(std::uint64_t first, std::uint64_t count);
    bool read(std::uint64_t first, std::uint64_t count);
};

// The SHA-256 of a file that is being written from its start, taken on a thread of its own from
// the page cache a little behind the writer, up to the whole sectors the file holds so far:
// summing on the thread that takes a read would keep the read waiting as long again.
class TrailingSum {
public:
    explicit TrailingSum(int fd)
        : fd_(fd)
        , thread_([this] { follow(); }) {}
    ~TrailingSum() { stop(); }
    TrailingSum(const TrailingSum&) = delete;
    TrailingSum& operator=(const TrailingSum&) = delete;

    // The file is written up to `bytes`: the sum goes that far and no further.
    void endAt(std::uint64_t bytes);
    // Once endAt was said: the sum, or none when the file held less.
    std::optional<std::string> hex();
    // Stops following, as the file is given up.
    void stop();

private:
    static constexpr std::uint64_t kOpen = UINT64_MAX;

    void follow();

    int fd_;
    std::atomic<std::uint64_t> end_{kOpen};
    Sha256 sum_;
    bool whole_ = false;
    std::thread thread_;
};

} // namespace host::runs
