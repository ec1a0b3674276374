// The least a PipeWire video consumer can do: link to a node, take each buffer and give it back.
// The peer the screen-cast stream is measured against. Usage: ovpwbare NODE SECONDS, or
// ovpwbare --seconds S --fd FD --node ID on a remote a portal opened. Prints
// "cpu PERCENT buffers N" (its own CPU from the first buffer on, % of one core) and exits.
#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// State shared by main and the stream callbacks, which get it as their `data` pointer. It lives on
// main's stack and so outlasts the loop that runs them.
struct Bare {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    double seconds = 10;
    unsigned long buffers = 0;
    bool measuring = false;
    std::chrono::steady_clock::time_point wallStart;
    double cpuStart = 0;
};

// Counts user and system time over all threads of the process, as the bench does for its own
// stream, so the two percentages compare.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Empties the queue on each call and returns every buffer at once, without looking at its
// contents, so the producer is not kept short of buffers.
void OnProcess(void* data) {
    auto& b = *static_cast<Bare*>(data);
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(b.stream)) {
        pw_stream_queue_buffer(b.stream, buffer);
        // The first buffer starts the clocks and is not counted itself: if the first call finds
        // three buffers, `buffers` stands at 2 afterwards. Connecting and negotiating therefore
        // stay out of the figure.
        if (!b.measuring) {
            b.measuring = true;
            b.wallStart = std::chrono::steady_clock::now();
            b.cpuStart = CpuSeconds();
            continue;
        }
        ++b.buffers;
    }
    if (b.measuring) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - b.wallStart).count();
        // The time is looked at when a process call comes in, so the run ends with the first call
        // at or after `seconds`. The percentage uses the real `wall`, which keeps it right when
        // that call is late.
        if (wall >= b.seconds) {
            std::printf("cpu %.3f buffers %lu\n", 100.0 * (CpuSeconds() - b.cpuStart) / wall,
                        b.buffers);
            std::fflush(stdout);
            pw_main_loop_quit(b.loop);
        }
    }
}

void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& b = *static_cast<Bare*>(data);
    // Other parameters need no answer, and a null `param` means the format was cleared, so there
    // are no buffers to negotiate.
    if (id != SPA_PARAM_Format || param == nullptr) {
        return;
    }
    std::uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // The data type is a set of flag bits, one per accepted memory type. Naming shared memory
    // files and plain pointers leaves DMA-BUF out of the negotiation. The pod lives in `storage`,
    // so it must be handed over before this function returns.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
    pw_stream_update_params(b.stream, params, 1);
}

}  // namespace

int main(int argc, char** argv) {
    Bare b;
    std::uint32_t node = 0;
    int fd = -1;
    // Tells the two forms apart by the leading dash: "42 10" is read by position, while "--node
    // 42" also has argc 3 but goes to the loop, which takes name and value in pairs and keeps the
    // 10 second default.
    if (argc == 3 && argv[1][0] != '-') {
        node = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
        b.seconds = std::atof(argv[2]);
    } else {
        for (int i = 1; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--seconds") == 0) {
                b.seconds = std::atof(argv[i + 1]);
            } else if (std::strcmp(argv[i], "--fd") == 0) {
                fd = std::atoi(argv[i + 1]);
            } else if (std::strcmp(argv[i], "--node") == 0) {
                node = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
            }
        }
    }
    // Text that is not a number converts to 0, so this also catches a mistyped node or duration.
    if (node == 0 || b.seconds <= 0) {
        std::fprintf(stderr, "usage: ovpwbare NODE SECONDS | --seconds S --fd FD --node ID\n");
        return 2;
    }
    pw_init(&argc, &argv);
    b.loop = pw_main_loop_new(nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(b.loop), nullptr, 0);
    // A portal's remote only shows the cast's node; without one, the default daemon.
    pw_core* core = fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0)
                            : pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        std::fprintf(stderr, "ovpwbare: cannot connect to PipeWire\n");
        return 1;
    }
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = OnProcess;
    events.param_changed = OnParamChanged;
    b.stream = pw_stream_new(core, "ovpwbare",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // The stream keeps a link to this hook and a pointer to `events`, so both must stay in place
    // until the stream is destroyed. Adding the listener before connecting means no early event is
    // missed.
    spa_hook listener{};
    pw_stream_add_listener(b.stream, &listener, &events, &b);
    std::uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // Offers one raw format and leaves size and frame rate open, so the producer's own values
    // apply.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
                                   SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                                   SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                                   SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx)))};
    // Mapping the memory is part of receiving: a consumer that never maps it reads nothing.
    if (pw_stream_connect(b.stream, PW_DIRECTION_INPUT, node,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1) < 0) {
        std::fprintf(stderr, "ovpwbare: cannot connect\n");
        return 1;
    }
    // Blocks here while the callbacks do the work, until OnProcess has printed its line and quits
    // the loop.
    pw_main_loop_run(b.loop);
    // Torn down in reverse order of creation, since the stream uses the core, the core belongs to
    // the context and the context runs on the loop.
    pw_stream_destroy(b.stream);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(b.loop);
    pw_deinit();
    return 0;
}
