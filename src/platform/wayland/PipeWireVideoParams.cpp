/*
 * Describes to PipeWire which raw video a consumer accepts and how its buffers should look, then
 * translates the negotiated pixel format back into the scaler's own enum. The two builders serve
 * successive steps: the format offer comes first, and the buffer parameters apply once a format is
 * fixed. Both write into the caller's pod builder and return pointers into its memory, so that
 * memory must outlive every use of the returned vectors. No state is kept here between calls.
 */
#include "platform/wayland/PipeWireVideoParams.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/pod.h>

// The enum choice lists its default first and then the alternatives, which is why BGRx appears
// twice and the count is 5 for four formats. A format added here also needs a case in
// RawVideoFormatOf, or it could be negotiated and then map to nullopt.
std::vector<const spa_pod*> BuildVideoFormatOffer(spa_pod_builder* builder) {
    // The default is only a preference within the range: a 2560x1440 source still matches, since
    // both sides lie between 1 and 16384.
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    spa_rectangle smallest = SPA_RECTANGLE(1, 1);
    spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(30, 1);
    // A rate of 0/1 is how PipeWire expresses a variable frame rate, so this lower bound keeps
    // such producers eligible.
    spa_fraction slowest = SPA_FRACTION(0, 1);
    spa_fraction fastest = SPA_FRACTION(1000, 1);
    // BGRx is ARGB32 in memory already; RGBx only swaps two bytes; the alpha formats need
    // premultiplying. No modifier is offered, so a producer that follows the negotiation hands
    // out memory buffers rather than GPU-tiled ones.
    const auto* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    return {format};
}

std::vector<const spa_pod*> BuildVideoBufferParams(spa_pod_builder* builder) {
    std::vector<const spa_pod*> params;
    // One buffer stays with the consumer (the picture last shown), so a producer needs spares.
    const int dataTypes = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_DmaBuf);
    // The range reads default 8, minimum 3, maximum 32; even at 3, holding one buffer leaves two
    // for the producer. Data types are a bit mask, one bit per type, and a single block means all
    // pixels sit in one plane.
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 3, 32), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(dataTypes))));
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(struct spa_meta_header)))));
    // Damage size is negotiable in whole regions: at 16 bytes per region, the request is 256 bytes
    // by default and at most, and 16 at least.
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(struct spa_meta_region) * kMaxDamageRegions,
                                 sizeof(struct spa_meta_region) * 1,
                                 sizeof(struct spa_meta_region) * kMaxDamageRegions))));
    // A crop is one rectangle, so its size is fixed at a single region.
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(struct spa_meta_region)))));
    return params;
}

std::optional<RawVideoFormat> RawVideoFormatOf(spa_video_format format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
            return RawVideoFormat::BGRx;
        case SPA_VIDEO_FORMAT_BGRA:
            return RawVideoFormat::BGRA;
        case SPA_VIDEO_FORMAT_RGBx:
            return RawVideoFormat::RGBx;
        case SPA_VIDEO_FORMAT_RGBA:
            return RawVideoFormat::RGBA;
        default:
            return std::nullopt;
    }
}
