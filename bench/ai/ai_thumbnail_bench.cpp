// The compose sheet's thumbnails: five 12-megapixel JPEG photos (4000 × 3000) shown as 92 px
// squares. The sheet reads each straight at the square's size (the JPEG decoder scales while it
// decodes, and only the middle square is produced); the alternative decodes the whole photo and
// scales it down. One iteration makes all five thumbnails. Goal: under 60 ms a picture.

#include "page/ai/ai_thumbnail.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSide = 92;

// Five photos with detail everywhere (noise under shapes), so the encoder cannot make them trivial.
const QStringList& photos()
{
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        QRandomGenerator generator(7);
        for (int n = 0; n < 5; ++n) {
            QImage image(4000, 3000, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    line[x] = 0xFF000000u | (generator.generate() & 0x3F3F3Fu) | quint32((x * 255 / 4000) << 16) |
                              quint32((y * 255 / 3000) << 8) | quint32(n * 40);
                }
            }
            QPainter painter(&image);
            painter.setBrush(QColor(255, 105, 154));
            painter.drawEllipse(QPoint(2000, 1500), 900 + n * 50, 700);
            painter.end();
            const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(n));
            if (!image.save(path, "JPEG", 90)) {
                return paths;
            }
            paths << path;
        }
    }
    return paths;
}

void BM_ThumbnailReadAtSize(benchmark::State& state)
{
    const QStringList& paths = photos();
    if (paths.size() != 5) {
        state.SkipWithError("could not write the photos");
        return;
    }
    for (auto _ : state) {
        for (const QString& path : paths) {
            const QImage thumbnail = AiThumbnail::decodeCover(path, kSide);
            benchmark::DoNotOptimize(thumbnail.constBits());
        }
    }
}
BENCHMARK(BM_ThumbnailReadAtSize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ThumbnailFullDecodeThenScale(benchmark::State& state)
{
    const QStringList& paths = photos();
    if (paths.size() != 5) {
        state.SkipWithError("could not write the photos");
        return;
    }
    for (auto _ : state) {
        for (const QString& path : paths) {
            const QImage whole(path);
            const QImage covered = whole.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QImage thumbnail = covered.copy((covered.width() - kSide) / 2, (covered.height() - kSide) / 2, kSide, kSide);
            benchmark::DoNotOptimize(thumbnail.constBits());
        }
    }
}
BENCHMARK(BM_ThumbnailFullDecodeThenScale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
