// A PipeWire video source of known colours, standing in for a screen-cast node in tests and
// benchmarks. Options: --width W --height H --fps F --format BGRx|BGRA|RGBx|RGBA --animate
// (a new colour every frame). Prints "node ID" once the node exists. Commands on standard input,
// one a line:
//   color RRGGBB   frames from now on show this colour (damage: the whole frame)
//   still          buffers keep coming, each flagged unchanged (damage metadata without regions)
//   pause          no more buffers
//   sent           prints "sent N", the buffers queued so far
//   quit           ends the program, and with it the node
// End of input quits too.
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Offers one fixed video format as a PipeWire source and paces the frames itself with a loop
// timer, with no process callback. OnState arms that timer only while a consumer is streaming, and
// each tick makes SendFrame fill and queue one buffer. OnInput reads commands on the same loop and
// changes the colour or mode in the shared Producer, which takes effect at the next tick. As these
// callbacks all run on the loop that main runs, the state needs no lock.
struct Producer {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    int width = 320;
    int height = 240;
    int fps = 30;
    spa_video_format format = SPA_VIDEO_FORMAT_BGRx;
    bool animate = false;
    // Frames paints and reports damage, Still queues unpainted buffers, and Paused queues nothing.
    enum class Mode { Frames, Still, Paused } mode = Mode::Frames;
    std::uint8_t red = 0xFF, green = 0, blue = 0;
    // Counts queued buffers, still ones included, and also supplies the sequence number in each
    // header.
    unsigned long sent = 0;
    bool announced = false;
    // Input not yet ended by a newline, kept between reads.
    std::string input;
};

// Builds one pixel and copies it over the picture row by row. FF8000 becomes the bytes 00 80 FF FF
// in the BGR formats and FF 80 00 FF in the RGB ones; the last byte is full alpha or padding. The
// buffer must hold at least stride * height bytes.
void Fill(Producer& p, std::uint8_t* row0, int stride) {
    std::uint8_t px[4];
    const bool bgr = p.format == SPA_VIDEO_FORMAT_BGRx || p.format == SPA_VIDEO_FORMAT_BGRA;
    px[0] = bgr ? p.blue : p.red;
    px[1] = p.green;
    px[2] = bgr ? p.red : p.blue;
    px[3] = 0xFF;
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = row0 + std::size_t(y) * stride;
        for (int x = 0; x < p.width; ++x) {
            std::memcpy(row + 4 * x, px, 4);
        }
    }
}

void SendFrame(Producer& p) {
    // Returns before a buffer is taken, so a paused producer holds none and its count stands
    // still.
    if (p.mode == Producer::Mode::Paused) {
        return;
    }
    pw_buffer* b = pw_stream_dequeue_buffer(p.stream);
    if (b == nullptr) {
        return;  // the consumer holds them all
    }
    spa_buffer* buf = b->buffer;
    spa_data& d = buf->datas[0];
    // A buffer without mapped memory cannot be painted; it is handed back without being counted,
    // so that it is not lost to the stream.
    if (d.data == nullptr) {
        pw_stream_queue_buffer(p.stream, b);
        return;
    }
    // Has to agree with the stride in OnParamChanged, from which the buffer size was negotiated: a
    // width of 320 gives 1280.
    const int stride = SPA_ROUND_UP_N(p.width * 4, 4);
    const bool changed = p.mode == Producer::Mode::Frames;
    // A still buffer is not painted and keeps the bytes it last held, so a consumer has to go by
    // the damage metadata to know that nothing changed.
    if (changed) {
        if (p.animate) {
            // The channels wrap at 256: from FF0000 the first animated frame is 060300, as 255 + 7
            // = 262 leaves 6. The step comes before the painting, so the starting colour itself is
            // not shown.
            p.red = std::uint8_t(p.red + 7);
            p.green = std::uint8_t(p.green + 3);
        }
        Fill(p, static_cast<std::uint8_t*>(d.data), stride);
    }
    if (auto* h = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
        h->pts = -1;
        h->flags = 0;
        h->seq = p.sent;
        h->dts_offset = 0;
    }
    // Header and damage metadata are there only if they were negotiated with the consumer, hence
    // the null checks.
    if (spa_meta* damage = spa_buffer_find_meta(buf, SPA_META_VideoDamage)) {
        auto* r = static_cast<spa_meta_region*>(spa_meta_first(damage));
        const int count = int(damage->size / sizeof(spa_meta_region));
        if (count > 0) {
            r[0].region = changed
                              ? SPA_REGION(0, 0, std::uint32_t(p.width), std::uint32_t(p.height))
                              : SPA_REGION(0, 0, 0, 0);
        }
        // An empty region ends the list, so a consumer does not read on into entries left from
        // earlier use. In still mode the first entry is already the empty one.
        if (count > 1) {
            r[1].region = SPA_REGION(0, 0, 0, 0);
        }
    }
    d.chunk->offset = 0;
    d.chunk->size = std::uint32_t(stride * p.height);
    d.chunk->stride = stride;
    d.chunk->flags = SPA_CHUNK_FLAG_NONE;
    pw_stream_queue_buffer(p.stream, b);
    // Raised after the header was written, so sequence numbers start at 0 while "sent" reports the
    // total.
    ++p.sent;
}

void OnTimer(void* data, std::uint64_t) {
    SendFrame(*static_cast<Producer*>(data));
}

// Announces the node the first time the stream is paused or streaming, when its ID is known, and
// never again. Each state change also sets the timer anew.
void OnState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& p = *static_cast<Producer*>(data);
    if (!p.announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        p.announced = true;
        std::printf("node %u\n", pw_stream_get_node_id(p.stream));
        std::fflush(stdout);
    }
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "ovpwproducer: %s\n", error != nullptr ? error : "error");
        pw_main_loop_quit(p.loop);
    }
    timespec interval{0, 1000000000L / p.fps};
    timespec off{0, 0};
    const bool on = state == PW_STREAM_STATE_STREAMING;
    // A zero time disarms the timer, so frames stop as soon as the consumer leaves the streaming
    // state and start again when it returns.
    pw_loop_update_timer(pw_main_loop_get_loop(p.loop), p.timer, on ? &interval : &off,
                         on ? &interval : nullptr, false);
}

// Once the format is settled, answers with the buffers and metadata this producer can fill. Sizes
// come from the Producer and not from param, which is sound because main offers exactly one size.
void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& p = *static_cast<Producer*>(data);
    if (id != SPA_PARAM_Format || param == nullptr) {
        return;
    }
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const int stride = SPA_ROUND_UP_N(p.width * 4, 4);
    const spa_pod* params[3];
    // One block per buffer, as SendFrame writes only datas[0], and memory the CPU can write, as
    // Fill needs. For 320x240 a buffer is 1280 * 240 = 307200 bytes.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * p.height), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    // Asks for room for 16 damage regions but accepts a single one; SendFrame fills at most two
    // and checks how many fit.
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 16, sizeof(spa_meta_region),
                                 sizeof(spa_meta_region) * 16)));
    pw_stream_update_params(p.stream, params, 3);
}

// Carries out one line without its newline; a line that matches no command is ignored. A colour
// also returns to Frames mode, which makes it the way out of still and pause.
void Command(Producer& p, const std::string& line) {
    unsigned colour = 0;
    if (std::sscanf(line.c_str(), "color %6x", &colour) == 1) {
        // The casts keep the low eight bits of each shift: "color FF8000" gives FF, 80 and 00.
        p.red = std::uint8_t(colour >> 16);
        p.green = std::uint8_t(colour >> 8);
        p.blue = std::uint8_t(colour);
        p.mode = Producer::Mode::Frames;
    } else if (line == "still") {
        p.mode = Producer::Mode::Still;
    } else if (line == "pause") {
        p.mode = Producer::Mode::Paused;
    } else if (line == "sent") {
        std::printf("sent %lu\n", p.sent);
        std::fflush(stdout);
    } else if (line == "quit") {
        pw_main_loop_quit(p.loop);
    }
}

void OnInput(void* data, int fd, std::uint32_t) {
    auto& p = *static_cast<Producer*>(data);
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // Zero is the end of input and a negative count a read error; both end the program, and an
    // unfinished line is dropped.
    if (n <= 0) {
        pw_main_loop_quit(p.loop);
        return;
    }
    p.input.append(chunk, std::size_t(n));
    // One read may bring part of a line or several lines. After "still\npau" the first is carried
    // out and "pau" waits in input for the rest.
    for (std::size_t end; (end = p.input.find('\n')) != std::string::npos;) {
        Command(p, p.input.substr(0, end));
        p.input.erase(0, end + 1);
    }
}

// Any name other than the three tested, a misspelt one included, gives BGRx.
spa_video_format FormatNamed(const char* name) {
    if (std::strcmp(name, "RGBx") == 0) {
        return SPA_VIDEO_FORMAT_RGBx;
    }
    if (std::strcmp(name, "BGRA") == 0) {
        return SPA_VIDEO_FORMAT_BGRA;
    }
    if (std::strcmp(name, "RGBA") == 0) {
        return SPA_VIDEO_FORMAT_RGBA;
    }
    return SPA_VIDEO_FORMAT_BGRx;
}

}  // namespace

int main(int argc, char** argv) {
    Producer p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--width") {
            p.width = std::atoi(v), ++i;
        } else if (a == "--height") {
            p.height = std::atoi(v), ++i;
        } else if (a == "--fps") {
            // atoi gives 0 for text that is no number, and OnState divides by this value.
            p.fps = std::max(1, std::atoi(v)), ++i;
        } else if (a == "--format") {
            p.format = FormatNamed(v), ++i;
        } else if (a == "--animate") {
            p.animate = true;
        }
    }
    pw_init(&argc, &argv);
    p.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(p.loop);
    // Made before the stream, because OnState updates this timer at every state change.
    p.timer = pw_loop_add_timer(loop, OnTimer, &p);
    pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP, false, OnInput, &p);
    // The table is passed by pointer and lives in main, so it lasts until the stream is destroyed
    // below.
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnState;
    events.param_changed = OnParamChanged;
    p.stream = pw_stream_new_simple(
        loop, "ovpwproducer",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                          PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr),
        &events, &p);

    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle size = SPA_RECTANGLE(std::uint32_t(p.width), std::uint32_t(p.height));
    spa_fraction rate = SPA_FRACTION(std::uint32_t(p.fps), 1);
    // Format, size and rate are single values, not choices, so a consumer can only take them as
    // they are; Fill and the buffer size count on that.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(p.format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate)))};
    // Without AUTOCONNECT the node waits for a consumer to link to it. DRIVER fits a source that
    // sets its own pace, here with the timer.
    if (pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1) < 0) {
        std::fprintf(stderr, "ovpwproducer: cannot connect\n");
        return 1;
    }
    pw_main_loop_run(p.loop);
    // The stream goes before the loop, since its last state change still reaches OnState, which
    // uses the loop and the timer.
    pw_stream_destroy(p.stream);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
