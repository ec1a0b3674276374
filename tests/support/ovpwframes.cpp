// Reads video frames from a PipeWire node through a remote that the desktop portal opened
// (org.freedesktop.portal.ScreenCast.OpenPipeWireRemote), for tests of a Wayland session.
//
//   ovpwframes --fd N --node ID [--frames K] [--timeout SECONDS] [--expect RRGGBB[,RRGGBB...]]
//
// It connects to PipeWire over descriptor N, links a video stream to node ID (raw video in
// shared memory: BGRx, BGRA, RGBx, RGBA, xRGB or xBGR), prints the negotiated format and one
// line per frame with the colour of its centre pixel, and exits 0 once K frames (default 3)
// have come, each with one of the --expect colours at its centre (give or take 2 in each
// channel); 1 when they did not come within SECONDS (default 10), or had another colour.
// A cast sends a frame only when the screen changed: a still screen gives one.

#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Main fills a Reader from the command line, opens a PipeWire input stream over the given
// descriptor and runs the main loop; the stream callbacks and the timeout get that same Reader as
// their user data. The format arrives in onParamChanged, which answers with the kinds of memory it
// can read, and onProcess then samples, prints and counts the frames. The loop ends when enough
// frames have come, on a stream error or disconnection, or at the timeout. After it, main turns
// wrongColour, failed and the frame count into the exit status.
struct Reader {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Ties streamEvents to the stream; it has to stay alive and in place until main removes it.
    spa_video_info_raw format{};
    // Until a raw video format has been parsed, onProcess reads no pixel, since size and byte
    // order are unknown.
    bool haveFormat = false;
    int frames = 0;
    std::chrono::steady_clock::time_point firstFrame;
    int wanted = 3;
    // Colours as 0xRRGGBB; when empty, onProcess accepts whatever it reads.
    std::vector<uint32_t> expected;
    bool wrongColour = false;
    bool failed = false;
};

// The centre pixel as RRGGBB, or -1 for a format we do not read.
long centreColour(const Reader& r, const uint8_t* base, uint32_t stride)
{
    // For 320x240 with a stride of 1280 the centre is x 160, y 120, at byte 120 * 1280 + 160 * 4 =
    // 154240. Rows are stepped by the stride because a producer may pad them beyond width * 4.
    const uint32_t x = r.format.size.width / 2, y = r.format.size.height / 2;
    const uint8_t* p = base + size_t(y) * stride + size_t(x) * 4;
    switch (r.format.format) {
    case SPA_VIDEO_FORMAT_BGRx:
    // The format's name gives the byte order in memory, so red is the third byte here: the bytes
    // 00 80 FF xx give FF8000. The fourth byte, alpha or padding, is ignored.
    case SPA_VIDEO_FORMAT_BGRA: return (long(p[2]) << 16) | (p[1] << 8) | p[0];
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: return (long(p[0]) << 16) | (p[1] << 8) | p[2];
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: return (long(p[1]) << 16) | (p[2] << 8) | p[3];
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: return (long(p[3]) << 16) | (p[2] << 8) | p[1];
    default: return -1;
    }
}

// Compares each channel on its own, so a carry between channels cannot blur the result: FF0000
// matches FD0200 (2 apart in red and in green) but not FC0000 (3 apart in red).
bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d > 2 || d < -2) return false;
    }
    return true;
}

// Losing the connection counts as a failure like an error does, and ends the loop at once instead
// of waiting for the timeout.
void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* r = static_cast<Reader*>(data);
    std::printf("stream %s%s%s\n", pw_stream_state_as_string(state), error ? ": " : "", error ? error : "");
    std::fflush(stdout);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        r->failed = true;
        pw_main_loop_quit(r->loop);
    }
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* r = static_cast<Reader*>(data);
    // This callback runs for other parameters too, and with a null param when a format is cleared;
    // neither carries a format to parse.
    if (param == nullptr || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    if (spa_format_video_raw_parse(param, &r->format) < 0) return;
    r->haveFormat = true;
    std::printf("format %s %ux%u framerate %u/%u max %u/%u\n",
                spa_debug_type_find_short_name(spa_type_video_format, r->format.format),
                r->format.size.width, r->format.size.height, r->format.framerate.num,
                r->format.framerate.denom, r->format.max_framerate.num, r->format.max_framerate.denom);
    std::fflush(stdout);

    // Buffers in memory we can map: no GPU here, so no DMA-BUF.
    uint8_t buffer[256];
    // The pod is built inside the stack buffer, so params[0] points into it and is valid only
    // until this function returns.
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    // The data type is a set of flags, one bit per memory kind, so either of the two may be
    // chosen.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(r->stream, params, 1);
}

// Takes one buffer per call, reads its centre pixel if it holds a picture, and gives it back. An
// unusable buffer is not counted as a frame and has no part in the colour check.
void onProcess(void* data)
{
    auto* r = static_cast<Reader*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(r->stream);
    if (b == nullptr) return;
    spa_data& d = b->buffer->datas[0];
    const bool usable = r->haveFormat && d.data != nullptr && d.chunk != nullptr && d.chunk->size > 0
        && (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
    if (usable) {
        // A chunk without a positive stride is read as tightly packed rows of four bytes a pixel,
        // for example 1280 bytes for a width of 320.
        const uint32_t stride = d.chunk->stride > 0 ? uint32_t(d.chunk->stride) : r->format.size.width * 4;
        const long colour = centreColour(*r, static_cast<const uint8_t*>(d.data) + d.chunk->offset, stride);
        const auto now = std::chrono::steady_clock::now();
        // The post-increment makes the first frame set the time origin, so it prints as frame 1 at
        // +0 ms.
        if (r->frames++ == 0) r->firstFrame = now;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - r->firstFrame).count();
        std::printf("frame %d at +%lld ms: %u bytes, stride %u, %s, centre %06lX\n", r->frames, (long long)ms,
                    d.chunk->size, stride,
                    d.type == SPA_DATA_MemFd ? "MemFd" : d.type == SPA_DATA_MemPtr ? "MemPtr" : "other",
                    colour < 0 ? 0 : colour);
        std::fflush(stdout);
        bool known = r->expected.empty();
        // One match among the expected colours is enough. An unreadable format gives -1, which
        // matches none of them, although the line above prints it as 000000.
        for (uint32_t e : r->expected) known = known || (colour >= 0 && near(uint32_t(colour), e));
        if (!known) r->wrongColour = true;
    }
    // Each dequeued buffer goes back, usable or not; kept buffers would leave the producer with
    // none to fill.
    pw_stream_queue_buffer(r->stream, b);
    if (r->frames >= r->wanted) pw_main_loop_quit(r->loop);
}

// Marks the run as failed and ends the loop; the frames counted so far show how far it got.
void onTimeout(void* data, uint64_t)
{
    auto* r = static_cast<Reader*>(data);
    std::fprintf(stderr, "ovpwframes: only %d of %d frames came in time\n", r->frames, r->wanted);
    r->failed = true;
    pw_main_loop_quit(r->loop);
}

// Built by assigning members by name, so the callbacks not set here stay null. PipeWire keeps a
// pointer to this table, which therefore has to outlive the listener.
const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.param_changed = onParamChanged;
    e.process = onProcess;
    return e;
}();

int usage()
{
    std::fprintf(stderr, "usage: ovpwframes --fd N --node ID [--frames K] [--timeout SECONDS] [--expect RRGGBB[,RRGGBB...]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int fd = -1;
    long node = -1;
    int timeoutSeconds = 10;
    Reader r;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so an argument in last place is an error whatever it is.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--fd") fd = std::atoi(value);
        else if (arg == "--node") node = std::atol(value);
        else if (arg == "--frames") r.wanted = std::atoi(value);
        else if (arg == "--timeout") timeoutSeconds = std::atoi(value);
        else if (arg == "--expect") {
            const std::string list = value;
            // Steps over six digits and a comma: "FF0000,00FF00" has 13 characters, is read at 0
            // and 7, and ends at 14. Because at may equal the size, an empty list or a trailing
            // comma yields an empty part and is refused.
            for (size_t at = 0; at <= list.size(); at += 7) {
                const std::string part = list.substr(at, 6);
                char* end = nullptr;
                const unsigned long colour = std::strtoul(part.c_str(), &end, 16);
                if (part.size() != 6 || *end != '\0' || (at + 6 < list.size() && list[at + 6] != ','))
                    return usage();
                r.expected.push_back(uint32_t(colour));
            }
        } else return usage();
    }
    // The -1 defaults make --fd and --node mandatory. A timeout of 0 must not pass either, since a
    // zero time disarms a PipeWire timer and the loop could then wait forever.
    if (fd < 0 || node < 0 || r.wanted <= 0 || timeoutSeconds <= 0) return usage();

    pw_init(&argc, &argv);
    r.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(r.loop);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = pw_context_connect_fd(context, fd, nullptr, 0);
    if (core == nullptr) {
        std::fprintf(stderr, "ovpwframes: cannot connect to PipeWire over descriptor %d\n", fd);
        return 1;
    }
    r.stream = pw_stream_new(core, "ovpwframes",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(r.stream, &r.listener, &streamEvents, &r);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // The first value of each range is only the preferred one; the producer's size and rate decide
    // within the limits. The minimum rate of 0/1 admits sources with a variable frame rate.
    spa_rectangle defaultSize{320, 240}, minSize{1, 1}, maxSize{8192, 8192};
    spa_fraction defaultRate{30, 1}, minRate{0, 1}, maxRate{1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(7, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_xBGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    // MAP_BUFFERS has PipeWire map descriptor memory, so that onProcess finds a pointer in d.data
    // for MemFd buffers too.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(r.stream, PW_DIRECTION_INPUT, uint32_t(node), flags, params, 1) < 0) {
        std::fprintf(stderr, "ovpwframes: cannot link a stream to node %ld\n", node);
        return 1;
    }

    spa_source* timer = pw_loop_add_timer(loop, onTimeout, &r);
    timespec timeout{timeoutSeconds, 0};
    // Without an interval the timer fires once, and false makes the time relative to now.
    pw_loop_update_timer(loop, timer, &timeout, nullptr, false);

    pw_main_loop_run(r.loop);

    // Taking the stream down changes its state once more: that is no failure.
    spa_hook_remove(&r.listener);
    // Taken down in reverse order of creation, since the stream uses the core, the core its
    // context, and the context the loop.
    pw_stream_destroy(r.stream);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(r.loop);
    pw_deinit();
    if (r.wrongColour) {
        std::fprintf(stderr, "ovpwframes: a frame's centre had none of the expected colours\n");
        return 1;
    }
    // The count is checked as well as the flag, so success needs all the wanted frames and no
    // failure.
    return r.failed || r.frames < r.wanted ? 1 : 0;
}
