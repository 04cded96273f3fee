// The loader as viewers and thumbnailers use it, through gdk-pixbuf, with a loader cache and a
// MIME database of the build's own: every sample gives `kvr decode`'s pixels, pieces of a file
// show each level as it comes, a smaller size stops at its level, and damaged files are refused.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/kvr_file_builder.h"

namespace {

struct Sample {
    const char* name;
    int levels;
};

const Sample kSamples[] = {{"cups", 7},     {"glow-grey", 7},    {"grey4x4", 1},
                           {"kite-2.4", 7}, {"leaf-restart", 7}, {"water-2.3", 7}};

void PrintTo(const Sample& sample, std::ostream* out) {
    *out << sample.name;
}

std::string SamplePath(const std::string& name) {
    return std::string(KVR_EXAMPLES_DIR) + "/" + name + ".kvr";
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// A folder of the test's own, removed with what it holds at the end.
class ScratchDir {
  public:
    ScratchDir() {
        gchar* path = g_dir_make_tmp("kvr-pixbuf-XXXXXX", nullptr);
        EXPECT_NE(path, nullptr);
        if (path != nullptr) path_ = path;
        g_free(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs a program; its standard error goes into the test's failure message. A program of the
// system's own that loads the module gets the sanitizers' runtimes it needs, if there are any.
void RunProgram(const std::vector<std::string>& arguments, bool foreign = false) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    gchar** environment = g_get_environ();
    if (foreign && *KVR_FOREIGN_PRELOAD != '\0') {
        environment = g_environ_setenv(environment, "LD_PRELOAD", KVR_FOREIGN_PRELOAD, TRUE);
        environment = g_environ_setenv(environment, "ASAN_OPTIONS", "detect_leaks=0", TRUE);
    }
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_STDOUT_TO_DEV_NULL,
                                      nullptr, nullptr, nullptr, &err, &status, &error);
    g_strfreev(environment);
    ASSERT_TRUE(ran) << arguments[0] << ": " << error->message;
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << arguments[0] << ": " << err;
    g_free(err);
}

Pixbuf Load(const std::string& path) {
    GError* error = nullptr;
    Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
    EXPECT_NE(pixbuf, nullptr) << path << ": " << error->message;
    if (error != nullptr) g_error_free(error);
    return pixbuf;
}

void ExpectSamePixels(const GdkPixbuf* actual, const GdkPixbuf* expected) {
    ASSERT_EQ(gdk_pixbuf_get_width(actual), gdk_pixbuf_get_width(expected));
    ASSERT_EQ(gdk_pixbuf_get_height(actual), gdk_pixbuf_get_height(expected));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(actual), 3);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(expected), 3);
    const std::size_t rowBytes = static_cast<std::size_t>(gdk_pixbuf_get_width(actual)) * 3;
    for (int y = 0; y < gdk_pixbuf_get_height(actual); ++y) {
        const guint8* a = gdk_pixbuf_read_pixels(actual) + y * gdk_pixbuf_get_rowstride(actual);
        const guint8* e = gdk_pixbuf_read_pixels(expected) + y * gdk_pixbuf_get_rowstride(expected);
        ASSERT_EQ(std::vector<guint8>(a, a + rowBytes), std::vector<guint8>(e, e + rowBytes))
            << "row " << y;
    }
}

// The mean difference of two pictures of one size, per colour sample.
double MeanDifference(const GdkPixbuf* a, const GdkPixbuf* b) {
    double sum = 0;
    const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
    for (int y = 0; y < height; ++y) {
        const guint8* p = gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guint8* q = gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        for (int i = 0; i < width * 3; ++i) sum += std::abs(p[i] - q[i]);
    }
    return sum / (width * height * 3.0);
}

std::vector<guint8> ReadFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &size, nullptr)) << path;
    std::vector<guint8> bytes(contents, contents + size);
    g_free(contents);
    return bytes;
}

// A loader fed the file in pieces, counting the pictures it shows on the way.
struct PieceLoad {
    Pixbuf pixbuf;
    int updates = 0;
    bool preparedBeforeEnd = false;
    bool refusedBeforeEnd = false;
    std::string error;
};

PieceLoad LoadInPieces(const std::vector<guint8>& file, std::size_t piece, int width = 0,
                       int height = 0) {
    PieceLoad load;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/qmt-kvr", nullptr);
    EXPECT_NE(loader, nullptr);
    if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
    g_signal_connect(loader, "area-updated",
                     G_CALLBACK(+[](GdkPixbufLoader*, gint, gint, gint, gint, gpointer user) {
                         ++static_cast<PieceLoad*>(user)->updates;
                     }),
                     &load);
    GError* error = nullptr;
    gboolean ok = TRUE;
    for (std::size_t at = 0; ok && at < file.size(); at += piece) {
        ok = gdk_pixbuf_loader_write(loader, file.data() + at, std::min(piece, file.size() - at),
                                     &error);
    }
    load.preparedBeforeEnd = gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    load.refusedBeforeEnd = !ok;
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (!ok) {
        load.error = error != nullptr ? error->message : "failed without a message";
    } else {
        load.pixbuf.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return load;
}

class EverySample : public testing::TestWithParam<Sample> {};

TEST_P(EverySample, OpensWithKvrDecodesPixels) {
    ScratchDir scratch;
    const std::string reference = scratch.File("reference.png");
    RunProgram({KVR_TOOL, "decode", SamplePath(GetParam().name), "-o", reference});
    const Pixbuf expected = Load(reference);
    const Pixbuf actual = Load(SamplePath(GetParam().name));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    ExpectSamePixels(actual.get(), expected.get());
}

TEST_P(EverySample, InPiecesShowsEveryLevelThenThePicture) {
    const std::vector<guint8> file = ReadFile(SamplePath(GetParam().name));
    const PieceLoad load = LoadInPieces(file, 997);
    ASSERT_NE(load.pixbuf, nullptr) << load.error;
    EXPECT_TRUE(load.preparedBeforeEnd || file.size() <= 997);
    const Pixbuf whole = Load(SamplePath(GetParam().name));
    ExpectSamePixels(load.pixbuf.get(), whole.get());
    EXPECT_EQ(load.updates, GetParam().levels + 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySample, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& param) {
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 if (!g_ascii_isalnum(c)) c = '_';
                             }
                             return name;
                         });

TEST(AtSize, StopsAtTheLevelOfTheSizeAskedFor) {
    const std::vector<guint8> file = ReadFile(SamplePath("cups"));
    const Pixbuf full = Load(SamplePath("cups"));
    ASSERT_NE(full, nullptr);
    struct Case {
        int width, height, updates;
        double likeness;  // the largest mean difference from the whole picture made smaller
    };
    // 640 x 400 in 7 levels: each level before the one asked for is shown, and no more. The
    // level is the picture made smaller, not its padding nor another part of it; the coarsest
    // ones lack too much detail to be compared.
    for (const Case& c : {Case{320, 200, 7, 5}, Case{160, 100, 6, 12}, Case{5, 4, 1, 255}}) {
        const PieceLoad load = LoadInPieces(file, file.size(), c.width, c.height);
        ASSERT_NE(load.pixbuf, nullptr) << load.error;
        EXPECT_EQ(gdk_pixbuf_get_width(load.pixbuf.get()), c.width);
        EXPECT_EQ(gdk_pixbuf_get_height(load.pixbuf.get()), c.height);
        EXPECT_EQ(load.updates, c.updates) << c.width;
        const Pixbuf scaled(
            gdk_pixbuf_scale_simple(full.get(), c.width, c.height, GDK_INTERP_BILINEAR));
        EXPECT_LE(MeanDifference(load.pixbuf.get(), scaled.get()), c.likeness) << c.width;
    }
}

TEST(AtSize, BetweenLevelsIsScaledFromTheLargerOne) {
    GError* error = nullptr;
    const Pixbuf pixbuf(
        gdk_pixbuf_new_from_file_at_size(SamplePath("cups").c_str(), 128, 128, &error));
    ASSERT_NE(pixbuf, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 80);
}

TEST(Thumbnailer, MakesAThumbnailOfTheSizeAskedFor) {
    ScratchDir scratch;
    const std::string thumbnail = scratch.File("thumbnail.png");
    RunProgram({KVR_PIXBUF_THUMBNAILER, "-s", "128", SamplePath("kite-2.4"), thumbnail}, true);
    int width = 0, height = 0;
    ASSERT_NE(gdk_pixbuf_get_file_info(thumbnail.c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 80);
}

TEST(Refused, DamagedFilesFailWithAMessage) {
    std::vector<guint8> huge = kvr::test::AssembleFile(
        kvr::test::UnitScaleHeader('5', 16384, 16384, 7, 61), {kvr::test::ChannelBlock{}});
    std::vector<guint8> cut = ReadFile(SamplePath("cups"));
    cut.resize(20);
    struct Case {
        const char* name;
        std::vector<guint8> file;
        const char* message;
        bool fromHeader;  // refused as the header arrives, before a picture of its size exists
    };
    const Case cases[] = {
        {"beyond the pixel limit", huge, "too large", true},
        {"cut inside its header", cut, "ends inside", false},
        {"not a picture", std::vector<guint8>(200, 'x'), "not a valid image", true},
    };
    for (const Case& c : cases) {
        const PieceLoad load = LoadInPieces(c.file, 64);
        EXPECT_EQ(load.pixbuf, nullptr) << c.name;
        EXPECT_NE(load.error.find(c.message), std::string::npos) << c.name << ": " << load.error;
        EXPECT_EQ(load.refusedBeforeEnd, c.fromHeader) << c.name;
    }
}

}  // namespace

// The build's own loader cache and MIME database, set before gdk-pixbuf first reads them; the
// user's own MIME types stay out of it.
int main(int argc, char** argv) {
    const std::string root = KVR_DESKTOP_ROOT;
    g_setenv("GDK_PIXBUF_MODULE_FILE", (root + "/loaders.cache").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (root + "/share:/usr/local/share:/usr/share").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (root + "/home").c_str(), TRUE);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
