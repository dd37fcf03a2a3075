// The thumbnail of a large picture is made without another full-size copy
// of it, whatever the format the picture was decoded to. What is allocated
// meanwhile is counted through the sanitizer's allocation hooks, so the test
// runs in the sanitized build only.
#include "engine/UserThumbnail.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define USER_THUMBNAIL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define USER_THUMBNAIL_TEST_SANITIZED 1
#endif

#ifdef USER_THUMBNAIL_TEST_SANITIZED
// The sanitizer runtime's own functions (sanitizer/allocator_interface.h).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace {

#ifdef USER_THUMBNAIL_TEST_SANITIZED
std::atomic<bool> isCounting{false};
std::atomic<qint64> liveBytes{0};
std::atomic<qint64> peakBytes{0};

void onAllocated(const volatile void*, size_t size)
{
    if (!isCounting)
        return;
    const qint64 live = liveBytes.fetch_add(qint64(size)) + qint64(size);
    qint64 peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
}

void onFreed(const volatile void* pointer)
{
    if (!isCounting)
        return;
    liveBytes.fetch_sub(qint64(__sanitizer_get_allocated_size(pointer)));
}
#endif

// The most that was allocated at once while the thumbnail was made, beyond
// what was allocated before; -1 where allocations cannot be counted.
qint64 peakAllocatedWhileMaking(const QImage& picture, QByteArray* thumbnail)
{
#ifdef USER_THUMBNAIL_TEST_SANITIZED
    // The runtime keeps a few hooks and never removes one: installed once.
    static const bool isInstalled = __sanitizer_install_malloc_and_free_hooks(&onAllocated, &onFreed) != 0;
    if (!isInstalled) {
        *thumbnail = makeUserThumbnail(picture);
        return -1;
    }
    liveBytes = 0;
    peakBytes = 0;
    isCounting = true;
    *thumbnail = makeUserThumbnail(picture);
    isCounting = false;
    return peakBytes.load();
#else
    *thumbnail = makeUserThumbnail(picture);
    return -1;
#endif
}

} // namespace

#undef USER_THUMBNAIL_TEST_SANITIZED

TEST(UserThumbnailTest, ALargePicturesThumbnailTakesNoFullSizeCopyOfIt)
{
    constexpr int kSide = 2048;
    const QColor colour(40, 120, 200);
    const struct {
        const char* what;
        QImage::Format format;
    } rows[] = {
        {"32-bit with alpha", QImage::Format_ARGB32},
        {"32-bit", QImage::Format_RGB32},
        {"24-bit", QImage::Format_RGB888},
        {"64-bit with alpha", QImage::Format_RGBA64},
        {"grey", QImage::Format_Grayscale8},
        {"palette", QImage::Format_Indexed8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QImage picture(kSide, kSide, QImage::Format_ARGB32);
        picture.fill(colour);
        picture = picture.convertToFormat(row.format);
        // Grey is the colour's grey; a palette's dithered pixels average to
        // the colour.
        const QColor expected = row.format == QImage::Format_Grayscale8 ? picture.pixelColor(0, 0) : colour;
        QByteArray thumbnail;
        const qint64 peak = peakAllocatedWhileMaking(picture, &thumbnail);

        const QImage image = QImage::fromData(thumbnail, "JPEG");
        ASSERT_EQ(image.size(), QSize(64, 64));
        EXPECT_NEAR(image.pixelColor(32, 32).red(), expected.red(), 8);
        EXPECT_NEAR(image.pixelColor(32, 32).green(), expected.green(), 8);
        EXPECT_NEAR(image.pixelColor(32, 32).blue(), expected.blue(), 8);
        // A full-size copy takes a byte a pixel at the least (4 MiB here), one
        // at 32 bits four; a band of rows at a time takes well under one.
        if (peak >= 0) {
            EXPECT_LT(peak, qint64(kSide) * kSide) << picture.sizeInBytes();
        }
    }
}
