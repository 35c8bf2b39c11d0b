#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "console/x11/X11FrameImage.h"

#include <algorithm>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace console {

struct X11FrameImage::SharedSegment {
    XShmSegmentInfo info{};
};

namespace {

constexpr std::size_t kPixels = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;

// Set by the error handler that is in force while the server attaches the segment.
bool attachRefused = false;

// Returning normally lets the program go on; attachShared reads the flag after its second XSync.
int noteAttachError(Display*, XErrorEvent*) {
    attachRefused = true;
    return 0;
}

// Runs inside XIfEvent, where a predicate must not call Xlib itself, so it only compares the type.
Bool isEventOfType(Display*, XEvent* event, XPointer type) {
    return event->type == *reinterpret_cast<int*>(type);
}

} // namespace

X11FrameImage::X11FrameImage(Display* display, Window window, std::uint32_t fill)
    : display_(display)
    , window_(window) {
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    const int screen = DefaultScreen(display_);
    const auto depth = static_cast<unsigned>(DefaultDepth(display_, screen));
    if (XShmQueryExtension(display_) && attachShared(depth)) {
        shared_ = true;
        // Extension event numbers are assigned by the server, hence computed at run time.
        completionEvent_ = XShmGetEventBase(display_) + ShmCompletion;
        pixels_ = reinterpret_cast<std::uint32_t*>(image_->data);
    } else {
        own_.assign(kPixels, fill);
        pixels_ = own_.data();
        image_ = XCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, 0, nullptr,
                              kScreenWidth, kScreenHeight, 32, 0);
        // Callers see packed rows of 4 * 800 = 3200 bytes; an image laid out otherwise, such as at
        // 16 bits per pixel, needs its own buffer, which send fills pixel by pixel.
        converts_ = image_->bits_per_pixel != 32 || image_->bytes_per_line != 4 * kScreenWidth;
        if (converts_) {
            image_->data = static_cast<char*>(
                calloc(static_cast<std::size_t>(image_->bytes_per_line), kScreenHeight));
        } else {
            image_->data = reinterpret_cast<char*>(own_.data());
        }
    }
    std::fill(pixels_, pixels_ + kPixels, fill);
}

// The segment is marked for removal as soon as the server has it, so that it goes with the last
// of the two to let go of it, however the program ends.
bool X11FrameImage::attachShared(unsigned depth) {
    segment_ = std::make_unique<SharedSegment>();
    XShmSegmentInfo& info = segment_->info;
    image_ = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), depth,
                             ZPixmap, nullptr, &info, kScreenWidth, kScreenHeight);
    if (!image_) return false;
    // Undoes the image alone; both pointers are cleared first so that XDestroyImage cannot free
    // memory that did not come from the heap.
    const auto forget = [&] {
        image_->data = nullptr;
        image_->obdata = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    };
    if (image_->bits_per_pixel != 32 || image_->bytes_per_line != 4 * kScreenWidth) return forget();
    info.shmid = shmget(IPC_PRIVATE, 4 * kPixels, IPC_CREAT | 0600);
    if (info.shmid < 0) return forget();
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return forget();
    }
    image_->data = info.shmaddr;
    info.readOnly = False;

    // A server on another machine, or one that may not see the segment, refuses it with an
    // error, which must not end the program the way Xlib's own handler would.
    XSync(display_, False);
    // The sync before this leaves errors of earlier requests to the previous handler; the one
    // after XShmAttach brings in its refusal while noteAttachError is still in force.
    attachRefused = false;
    const auto previous = XSetErrorHandler(noteAttachError);
    const Status attached = XShmAttach(display_, &info);
    XSync(display_, False);
    XSetErrorHandler(previous);
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (attached && !attachRefused) return true;
    // The segment is already marked for removal, so this last detach frees it.
    shmdt(info.shmaddr);
    return forget();
}

X11FrameImage::~X11FrameImage() {
    if (shared_) {
        XShmDetach(display_, &segment_->info);
        shmdt(segment_->info.shmaddr);
        image_->data = nullptr;
        image_->obdata = nullptr;
    } else if (!converts_) {
        // The pixels belong to own_; a converting image keeps its data pointer, because
        // XDestroyImage frees that calloc buffer.
        image_->data = nullptr;
    }
    XDestroyImage(image_);
    XFreeGC(display_, gc_);
}

std::uint32_t* X11FrameImage::pixels() {
    waitForServer();
    return pixels_;
}

void X11FrameImage::waitForServer() {
    while (pendingCompletions_ > 0) {
        XEvent event;
        // Blocks until a completion arrives and leaves other events queued in their order for the
        // event loop.
        XIfEvent(display_, &event, isEventOfType, reinterpret_cast<XPointer>(&completionEvent_));
        consume(event);
    }
}

void X11FrameImage::send(const std::vector<Area>& areas) {
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const Area& area = areas[i];
        const auto width = static_cast<unsigned>(area.width);
        const auto height = static_cast<unsigned>(area.height);
        if (shared_) {
            // The server's word that it has read the memory, asked for once per batch: it reads
            // the requests in order.
            const bool last = i + 1 == areas.size();
            XShmPutImage(display_, window_, gc_, image_, area.x, area.y, area.x, area.y, width,
                         height, last ? True : False);
            continue;
        }
        if (converts_) {
            for (int y = area.y; y < area.y + area.height; ++y)
                for (int x = area.x; x < area.x + area.width; ++x)
                    XPutPixel(image_, x, y,
                              pixels_[static_cast<std::size_t>(y) * kScreenWidth +
                                      static_cast<std::size_t>(x)]);
        }
        XPutImage(display_, window_, gc_, image_, area.x, area.y, area.x, area.y, width, height);
    }
    // One per batch, not per area: two sends of three areas each leave 2 due. An empty batch asks
    // for no event, and counting it would make pixels wait forever.
    if (shared_ && !areas.empty()) ++pendingCompletions_;
}

bool X11FrameImage::consume(const XEvent& event) {
    // completionEvent_ is set only on the shared path, so shared_ is tested first.
    if (!shared_ || event.type != completionEvent_) return false;
    if (pendingCompletions_ > 0) --pendingCompletions_;
    return true;
}

} // namespace console
