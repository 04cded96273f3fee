// Every allocation of a delivery refused in turn: the buffers of delivery, those of the load,
// of the palette step and of the drawing during decoding, the palette object, and the palettes
// and device contexts of drawing and painting. Each refusal ends in the message the system has
// for it, or costs only what needed the refused thing, and the instance still goes cleanly.
#include <gtest/gtest.h>

#include <functional>

#include "host/plugin_instance.h"
#include "render/packed_bitmap.h"
#include "testing/kvr_file_builder.h"
#include "testing/plugin_harness.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

using kvr::test::PluginHarness;
using Strings = std::vector<std::string>;

const std::string kNoMemory = "Warning!: There is not enough free memory to decompress file.";
const std::string kDecodeFailed = "Warning!: Decompression failed, possibly low on memory.";

// A picture of three levels whose low-pass bands carry a few values of their own.
std::vector<std::uint8_t> Picture(std::uint16_t colourType) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 24, 16, 3, colourType);
    header.channels[0].sampleOffset = 100;
    std::vector<int> sequence{0, 1, 2, 3, 4, 5, kvr::test::kEnd, 1, 2, kvr::test::kEnd};
    const kvr::test::ChannelBlock block{
        {100, 110, 120, 130, 140, 150}, kvr::test::CodeSequence(6, sequence), {}};
    if (colourType == kColourTypeGrey) return kvr::test::AssembleFile(header, {block});
    return kvr::test::AssembleFile(header, {block, block, block});
}

struct Scene {
    const char* name;
    int display;
    std::uint16_t colourType;
    bool colormap;
};

const Scene kScenes[] = {
    {"colour, fixed palette, 8 bits", 8, kColourTypeColour, true},
    {"colour, own palette, 8 bits", 8, kColourTypeColour, false},
    {"grey, fixed palette, 8 bits", 8, kColourTypeGrey, true},
    {"grey, grey ramp, 8 bits", 8, kColourTypeGrey, false},
    {"colour, 24 bits", 24, kColourTypeColour, true},
    {"grey, 24 bits", 24, kColourTypeGrey, true},
};

struct Delivered {
    Strings messages;
    bool complete = false;
    bool hasPalette = false;
};

// One instance in its window, given the picture while `refuse` is in force; then destroyed,
// which must leave nothing behind and show nothing.
Delivered DeliverWhile(const Scene& scene, const std::function<void()>& refuse) {
    standin::SetDisplayBitsPerPixel(scene.display);
    PluginHarness browser;
    const std::size_t blocks = standin::LiveGlobalBlocks();
    const std::size_t objects = standin::LiveGdiObjects();
    const std::size_t dcs = standin::LiveDeviceContexts();
    NPP_t instance{};
    const std::vector<std::pair<std::string, std::string>> parameters{
        {"colormap", scene.colormap ? "true" : "false"}};
    EXPECT_EQ(browser.New(instance, parameters), NPERR_NO_ERROR);
    EXPECT_EQ(browser.SetWindow(instance, browser.NewHostWindow()), NPERR_NO_ERROR);
    browser.TakeMessages();

    refuse();
    browser.Deliver(instance, Picture(scene.colourType));
    standin::FailGlobalAllocAfter(-1);
    standin::FailOneGdiCreation(-1);
    Delivered delivered;
    delivered.messages = browser.TakeMessages();
    const auto* record = static_cast<const PluginInstance*>(instance.pdata);
    delivered.complete = record->imageComplete == 1;
    delivered.hasPalette = record->palette != nullptr;
    if (!delivered.complete) {
        EXPECT_EQ(record->bitmap, nullptr) << scene.name;
        EXPECT_EQ(record->compressedData, nullptr) << scene.name;
    }

    EXPECT_EQ(browser.Destroy(instance), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.TakeMessages().empty()) << scene.name;
    EXPECT_EQ(standin::LiveGlobalBlocks(), blocks) << scene.name;
    EXPECT_EQ(standin::LiveGdiObjects(), objects) << scene.name;
    EXPECT_EQ(standin::LiveDeviceContexts(), dcs) << scene.name;
    EXPECT_EQ(currentPalette, nullptr) << scene.name;
    standin::SetDisplayBitsPerPixel(24);
    return delivered;
}

bool NeedsPalette(const Scene& scene) {
    return scene.display < 12 || scene.colourType == kColourTypeGrey;
}

TEST(DeliveryFaults, EveryGlobalAllocationRefusedInTurn) {
    for (const Scene& scene : kScenes) {
        // The buffers of delivery come first: the file, the bitmap, the fixed palette's copy.
        const int deliveryBlocks = scene.colormap ? 3 : 2;
        for (int successes = 0;; ++successes) {
            const std::string name =
                std::string(scene.name) + ", allocation " + std::to_string(successes);
            const Delivered once =
                DeliverWhile(scene, [&] { standin::FailOneGlobalAlloc(successes); });
            if (successes < deliveryBlocks) {
                EXPECT_EQ(once.messages, Strings{kNoMemory}) << name;
            } else if (!once.complete) {
                EXPECT_EQ(once.messages, Strings{kDecodeFailed}) << name;
            } else {
                // Refused where drawing a level or making the palette object needed it: that
                // level is not drawn, or the image has no palette to paint with.
                EXPECT_TRUE(once.messages.empty()) << name;
            }
            // Every allocation from this one on refused: the delivery is complete only once
            // this one lies beyond all that a delivery takes.
            const Delivered onward =
                DeliverWhile(scene, [&] { standin::FailGlobalAllocAfter(successes); });
            EXPECT_LE(onward.messages.size(), 1u) << name;
            if (onward.complete && onward.hasPalette == NeedsPalette(scene)) break;
            ASSERT_LT(successes, 200) << scene.name;
        }
    }
}

TEST(DeliveryFaults, PalettesAndDeviceContextsThatCannotBeMadeCostOnlyTheirDrawing) {
    // Without the screen's device context the display counts as 8 bits; without the window's
    // the levels are not drawn; without a palette drawing and painting go without one. None of
    // it is worth a message, and the image is always decoded.
    for (const Scene& scene : kScenes) {
        for (int successes = 0; successes < 12; ++successes) {
            const std::string name =
                std::string(scene.name) + ", creation " + std::to_string(successes);
            const Delivered delivered =
                DeliverWhile(scene, [&] { standin::FailOneGdiCreation(successes); });
            EXPECT_TRUE(delivered.complete) << name;
            EXPECT_TRUE(delivered.messages.empty()) << name;
        }
    }
}

TEST(DeliveryFaults, PaintsAndReportsWithoutADeviceContext) {
    standin::SetDisplayBitsPerPixel(8);
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    const HWND window = browser.NewHostWindow();
    ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
    browser.Deliver(instance, Picture(kColourTypeColour));
    ASSERT_EQ(static_cast<PluginInstance*>(instance.pdata)->imageComplete, 1);
    browser.TakeMessages();

    const std::size_t dcs = standin::LiveDeviceContexts();
    standin::FailOneGdiCreation(0);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    standin::FailOneGdiCreation(0);
    SendMessageA(window, WM_COMMAND, ID_IMAGE_INFO, 0);
    standin::FailOneGdiCreation(-1);
    // Without the window's device context the display counts as one of few colours.
    const Strings messages = browser.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Quantized:\t\tYes"), std::string::npos) << messages[0];
    EXPECT_EQ(standin::LiveDeviceContexts(), dcs);
    EXPECT_EQ(browser.Destroy(instance), NPERR_NO_ERROR);
    standin::SetDisplayBitsPerPixel(24);
}

}  // namespace

}  // namespace kvr
