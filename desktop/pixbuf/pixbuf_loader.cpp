// The gdk-pixbuf loader of .kvr pictures, for image viewers and thumbnailers. The file comes
// in pieces; once its header is there the viewer is given a picture of its size, and once it is
// complete each level of the reconstruction is shown in that picture as it is made. A viewer
// that asks for a smaller size (a thumbnailer) gets the first level at least that large, and
// the decode stops there.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <new>

#include "codec/pixel_limit.h"
#include "desktop/pixbuf/frame_drawing.h"
#include "desktop/pixbuf/level_fit.h"
#include "kvr/kvr.h"

namespace kvr::desktop {

namespace {

// Pictures of more pixels than the decoder's default limit are refused from their header,
// before a picture of their size is allocated.
constexpr std::uint64_t kMaxPixels = kDefaultMaxPixels;

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc = nullptr;
    GdkPixbufModulePreparedFunc preparedFunc = nullptr;
    GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
    gpointer user = nullptr;

    kvr_decoder* decoder = nullptr;
    GdkPixbuf* pixbuf = nullptr;  // null until the header is there
    PictureSize full;
    int halvings = 0;  // below full size, where the decode stops
    kvr_status drawFailure = KVR_OK;

    ~LoadContext() {
        if (pixbuf != nullptr) g_object_unref(pixbuf);
        kvr_decoder_destroy(decoder);
    }
};

gboolean Fail(GError** error, GdkPixbufError code, const char* message) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
    return FALSE;
}

gboolean FailWith(GError** error, kvr_status status) {
    const GdkPixbufError code = status == KVR_ERROR_OUT_OF_MEMORY
                                    ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                    : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    return Fail(error, code, kvr_status_string(status));
}

PictureSize SizeOf(const GdkPixbuf* pixbuf) {
    return {static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
            static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf))};
}

void Updated(const LoadContext& context) {
    if (context.updatedFunc == nullptr) return;
    context.updatedFunc(context.pixbuf, 0, 0, gdk_pixbuf_get_width(context.pixbuf),
                        gdk_pixbuf_get_height(context.pixbuf), context.user);
}

// Asks the viewer what size it wants, then hands it a picture of the level that serves it.
gboolean Prepare(LoadContext& context, const kvr_info& info, GError** error) {
    if (std::uint64_t{info.width} * info.height > kMaxPixels)
        return FailWith(error, KVR_ERROR_TOO_MANY_PIXELS);
    const PictureSize full{info.width, info.height};
    context.full = full;
    int width = static_cast<int>(info.width);
    int height = static_cast<int>(info.height);
    if (context.sizeFunc != nullptr) context.sizeFunc(&width, &height, context.user);
    if (width <= 0 || height <= 0)
        return Fail(error, GDK_PIXBUF_ERROR_FAILED, "The picture was asked for at no size");

    context.halvings = HalvingsFor(
        full, info.levels, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    const PictureSize size = ReducedSize(full, context.halvings);
    context.pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(size.width),
                                    static_cast<int>(size.height));
    if (context.pixbuf == nullptr) return FailWith(error, KVR_ERROR_OUT_OF_MEMORY);
    gdk_pixbuf_fill(context.pixbuf, 0);
    if (context.preparedFunc != nullptr)
        context.preparedFunc(context.pixbuf, nullptr, context.user);
    return TRUE;
}

// Shows each level as it comes, and stops the decode at the level that was asked for.
int ShowLevel(void* user, const kvr_frame* frame) {
    LoadContext& context = *static_cast<LoadContext*>(user);
    const int halvings = frame->levels - frame->level;
    const PictureSize shown = ReducedSize(context.full, halvings);
    context.drawFailure =
        DrawFrame(*frame, shown, gdk_pixbuf_get_pixels(context.pixbuf), SizeOf(context.pixbuf),
                  static_cast<std::size_t>(gdk_pixbuf_get_rowstride(context.pixbuf)));
    if (context.drawFailure != KVR_OK) return 1;
    Updated(context);
    return halvings == context.halvings ? 1 : 0;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError** error) {
    auto* context = new (std::nothrow) LoadContext;
    if (context == nullptr || kvr_decoder_create(&context->decoder) != KVR_OK ||
        kvr_decoder_set_max_pixels(context->decoder, kMaxPixels) != KVR_OK) {
        delete context;
        FailWith(error, KVR_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    context->sizeFunc = sizeFunc;
    context->preparedFunc = preparedFunc;
    context->updatedFunc = updatedFunc;
    context->user = user;
    return context;
}

gboolean LoadIncrement(gpointer data, const guchar* bytes, guint size, GError** error) {
    LoadContext& context = *static_cast<LoadContext*>(data);
    const kvr_status appended = kvr_decoder_append(context.decoder, bytes, size);
    if (appended != KVR_OK) return FailWith(error, appended);
    if (context.pixbuf != nullptr) return TRUE;
    kvr_info info;
    const kvr_status status = kvr_decoder_read_info(context.decoder, &info);
    if (status == KVR_ERROR_TRUNCATED) return TRUE;  // more is on its way
    if (status != KVR_OK) return FailWith(error, status);
    return Prepare(context, info, error);
}

gboolean Decode(LoadContext& context, GError** error) {
    if (context.pixbuf == nullptr) return FailWith(error, KVR_ERROR_TRUNCATED);
    kvr_decoder_set_level_hook(context.decoder, ShowLevel, &context);
    const kvr_status status = kvr_decoder_decode(context.decoder);
    if (context.drawFailure != KVR_OK) return FailWith(error, context.drawFailure);
    if (context.halvings > 0 && status == KVR_ERROR_ABORTED) return TRUE;
    if (status != KVR_OK) return FailWith(error, status);
    const kvr_status pixels = kvr_decoder_get_pixels(
        context.decoder, KVR_FORMAT_RGB, gdk_pixbuf_get_pixels(context.pixbuf),
        static_cast<std::size_t>(gdk_pixbuf_get_rowstride(context.pixbuf)));
    if (pixels != KVR_OK) return FailWith(error, pixels);
    Updated(context);
    return TRUE;
}

gboolean StopLoad(gpointer data, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    const gboolean decoded = Decode(*context, error);
    delete context;
    return decoded;
}

char kName[] = "kvr";
char kDescription[] = "KVR subband image";
char kLicense[] = "";
char kMimeType[] = "image/qmt-kvr";
char kExtension[] = "kvr";
char kSignature[] = "QMT2.";
char* kMimeTypes[] = {kMimeType, nullptr};
char* kExtensions[] = {kExtension, nullptr};
GdkPixbufModulePattern kSignatures[] = {{kSignature, nullptr, 100}, {nullptr, nullptr, 0}};

}  // namespace

}  // namespace kvr::desktop

// The two functions by which gdk-pixbuf finds out about the module.
extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);
}

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = kvr::desktop::BeginLoad;
    module->load_increment = kvr::desktop::LoadIncrement;
    module->stop_load = kvr::desktop::StopLoad;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    using namespace kvr::desktop;
    info->name = kName;
    info->signature = kSignatures;
    info->description = kDescription;
    info->mime_types = kMimeTypes;
    info->extensions = kExtensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = kLicense;
}

}  // extern "C"
