#pragma once

#include "console/x11/CellRaster.h"

#include <cstdint>
#include <memory>
#include <vector>

// Xlib's own types, declared here so that its macros stay out of every file that includes this.
struct _XDisplay;
struct _XGC;
struct _XImage;
union _XEvent;

namespace console {

// The whole window's picture on the client's side, 32 bits per pixel in the server's format,
// and the sending of parts of it. A segment of memory shared with the server, where the server
// offers that (MIT-SHM), spares the copying of every pixel through the connection; otherwise
// the pixels go in the requests.
class X11FrameImage {
public:
    struct Area {
        int x, y, width, height;
    };

    // All pixels start as `fill`.
    X11FrameImage(_XDisplay* display, unsigned long window, std::uint32_t fill);
    ~X11FrameImage();
    X11FrameImage(const X11FrameImage&) = delete;
    X11FrameImage& operator=(const X11FrameImage&) = delete;

    // The pixels to draw into, rows `stride()` pixels apart. The server may still be reading
    // shared memory that was sent before: this waits until it is done with it.
    std::uint32_t* pixels();
    static constexpr int stride() { return kScreenWidth; }

    // Sends these parts of the picture to the window.
    void send(const std::vector<Area>& areas);
    // True for the server's report that it has read shared memory; it is then taken here.
    bool consume(const _XEvent& event);

    bool shared() const { return shared_; }

private:
    struct SharedSegment;
    bool attachShared(unsigned depth);
    void waitForServer();

    _XDisplay* display_;
    unsigned long window_;
    _XGC* gc_ = nullptr;
    _XImage* image_ = nullptr;
    std::vector<std::uint32_t> own_; // the pixels when they are not shared, or need converting
    std::uint32_t* pixels_ = nullptr;
    bool shared_ = false;
    bool converts_ = false; // the server's pixels are not 32 bits: image_ holds them, converted
    int completionEvent_ = -1;
    int pendingCompletions_ = 0;
    std::unique_ptr<SharedSegment> segment_;
};

} // namespace console
