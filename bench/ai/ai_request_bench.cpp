// Building the chat body for three pictures at the 12 MB cap: reading, sniffing and base64 of
// each file, then the body. The program assembles the body around the base64 text (which needs
// no escaping); the alternative puts everything into one JSON document and encodes it.
// Goal: under 300 ms for the whole body.
//
// Both runs allocate about 100 MB afresh per body, so on a virtual machine with costly page faults
// the figure is mostly the first touch of that memory. To compare the work itself, run with the
// allocator keeping freed memory:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824

#include "mod/ai/ai_image.h"
#include "mod/ai/deepseek.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

const QString kSystem = QStringLiteral("你是任务助手。把用户给的文字和图片整理成一个待办草稿，只输出 JSON。");
const QString kUserMessage = QStringLiteral("看看这三张截图里的作业要求，截止时间是下周三晚上十点。");

// Three pictures just under the cap, each with a real signature and random content.
const QStringList& pictures()
{
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        const QList<std::pair<QString, QByteArray>> heads{
            {QStringLiteral("a.png"), QByteArray("\x89PNG\r\n\x1a\n", 8)},
            {QStringLiteral("b.jpg"), QByteArray("\xff\xd8\xff\xe0", 4)},
            {QStringLiteral("c.webp"), QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)}};
        for (const auto& [name, head] : heads) {
            QByteArray bytes(AiImage::kMaxBytes, Qt::Uninitialized);
            QRandomGenerator generator(42);
            generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            bytes.replace(0, head.size(), head);
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                return paths;
            }
            paths << path;
        }
    }
    return paths;
}

void BM_ChatBodyAssembled(benchmark::State& state)
{
    const QStringList paths = pictures();
    qint64 size = 0;
    for (auto _ : state) {
        QList<AiImagePart> images;
        for (const QString& path : paths) {
            images << QCoro::waitFor(AiImage::fromFile(path));
        }
        const QByteArray body =
            DeepSeekClient::chatBody(QStringLiteral("deepseek-flash"), kSystem, kUserMessage, 0.1, images, true);
        size = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["bodyMB"] = double(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChatBodyAssembled)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChatBodyThroughJsonLibrary(benchmark::State& state)
{
    const QStringList paths = pictures();
    qint64 size = 0;
    for (auto _ : state) {
        Json content = Json::array({{{"type", "text"}, {"text", toStdString(kUserMessage)}}});
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("picture missing");
                return;
            }
            const QByteArray bytes = file.readAll();
            const QString type = AiImage::_sniff(bytes, path);
            const std::string url = "data:" + type.toStdString() + ";base64," + bytes.toBase64().toStdString();
            content.push_back({{"type", "image_url"}, {"image_url", {{"url", url}, {"detail", "high"}}}});
        }
        const Json document = {
            {"model", "deepseek-flash"},
            {"messages", Json::array({{{"role", "system"}, {"content", toStdString(kSystem)}},
                                      {{"role", "user"}, {"content", std::move(content)}}})},
            {"temperature", 0.1},
            {"response_format", {{"type", "json_object"}}},
            {"stream", false}};
        const std::string body = document.dump();
        size = qint64(body.size());
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["bodyMB"] = double(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChatBodyThroughJsonLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
