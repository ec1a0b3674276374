/* Lets xdg-desktop-portal-wlr 0.7 cast a screen that only offers shared-memory frames, as
 * sway's pixman renderer does (no GPU). scripts/with-wayland.sh builds it and preloads it into
 * xdg-desktop-portal-wlr 0.7 only (LD_PRELOAD).
 *
 * xdg-desktop-portal-wlr 0.7.0 refuses to start a cast ("wlroots: unable to receive a valid
 * format from wlr_screencopy", Start answers 2) unless the compositor's screencopy frame also
 * announces a DMA-BUF format (the linux_dmabuf event of zwlr_screencopy_frame_v1 version 3),
 * although without a GPU it offers and uses only shared memory (upstream issue 289; 0.8.0
 * dropped the check). This wraps the listener the portal gives each screencopy frame: after the
 * compositor's buffer event (the shared-memory format) it hands the portal a linux_dmabuf event
 * of the same format and size. The portal only notes it: it has no GBM device and no DMA-BUF
 * modifiers, so it still negotiates shared-memory buffers with PipeWire. A compositor that
 * does send linux_dmabuf sends it after buffer, so its own values win. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
struct zwlr_screencopy_frame_v1;

const char *wl_proxy_get_class(struct wl_proxy *proxy);
uint32_t wl_proxy_get_version(struct wl_proxy *proxy);
const void *wl_proxy_get_listener(struct wl_proxy *proxy);

/* zwlr_screencopy_frame_v1's events in protocol order (wlr-screencopy-unstable-v1, version 3). */
struct frame_listener {
    void (*buffer)(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t format,
                   uint32_t width, uint32_t height, uint32_t stride);
    void (*flags)(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t flags);
    void (*ready)(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t tv_sec_hi,
                  uint32_t tv_sec_lo, uint32_t tv_nsec);
    void (*failed)(void *data, struct zwlr_screencopy_frame_v1 *frame);
    void (*damage)(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t x, uint32_t y,
                   uint32_t width, uint32_t height);
    void (*linux_dmabuf)(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t format,
                         uint32_t width, uint32_t height);
    void (*buffer_done)(void *data, struct zwlr_screencopy_frame_v1 *frame);
};

/* Our listener first, so that the proxy's listener pointer leads back to the original. */
struct wrapped {
    struct frame_listener listener;
    const struct frame_listener *original;
};

/* The portal has one listener for all frames; room for a few. */
static struct wrapped wrappers[4];
static int wrapper_count;

static uint32_t drm_fourcc_from_wl_shm(uint32_t format)
{
    if (format == 0) return 0x34325241; /* WL_SHM_FORMAT_ARGB8888 -> DRM_FORMAT_ARGB8888 'AR24' */
    if (format == 1) return 0x34325258; /* WL_SHM_FORMAT_XRGB8888 -> DRM_FORMAT_XRGB8888 'XR24' */
    return format;                      /* the other wl_shm codes are the DRM fourcc codes */
}

static void wrapped_buffer(void *data, struct zwlr_screencopy_frame_v1 *frame, uint32_t format,
                           uint32_t width, uint32_t height, uint32_t stride)
{
    const struct wrapped *w = wl_proxy_get_listener((struct wl_proxy *)frame);
    w->original->buffer(data, frame, format, width, height, stride);
    w->original->linux_dmabuf(data, frame, drm_fourcc_from_wl_shm(format), width, height);
}

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data)
{
    static int (*next)(struct wl_proxy *, void (**)(void), void *);
    if (next == NULL) {
        next = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
        if (next == NULL) return -1;
    }
    const struct frame_listener *original = (const struct frame_listener *)implementation;
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0
        || wl_proxy_get_version(proxy) < 3 || original->buffer == NULL
        || original->linux_dmabuf == NULL)
        return next(proxy, implementation, data);

    struct wrapped *w = NULL;
    for (int i = 0; i < wrapper_count; i++) {
        if (wrappers[i].original == original) w = &wrappers[i];
    }
    if (w == NULL) {
        if (wrapper_count == (int)(sizeof wrappers / sizeof wrappers[0]))
            return next(proxy, implementation, data);
        w = &wrappers[wrapper_count++];
        w->listener = *original;
        w->listener.buffer = wrapped_buffer;
        w->original = original;
    }
    return next(proxy, (void (**)(void))&w->listener, data);
}
