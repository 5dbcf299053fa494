// Speed of painting the table, each row side by side with its reference in the same run:
// - a full repaint of a full table (six hands of 54 cards, six plays, the centre card, the
//   seat panels and the boxes) on the program's own table view, against drawing the same
//   background and cards from pictures made ready beforehand, and against one plain block
//   transfer of the window;
// - the redraw of the own hand after a click on one of its cards, against drawing the
//   background of its rectangle and the cards that meet it from ready pictures.
// The reference's pictures are composed here, by this file's own loop, from the card pack.
// The ratios are printed at the end.
#include "ratio_reporter.h"
#include "table_scene.h"

#include "game/table/CardPainter.h"
#include "game/table/CardPictures.h"
#include "rules/CardId.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace krel;

// Premultiplied, transparent where the mask is white.
QImage Compose(const QImage& picture, const QImage& mask) {
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    QImage out(m.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < m.height(); ++y) {
        for (int x = 0; x < m.width(); ++x) {
            const bool through = (m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
            out.setPixel(x, y, through ? 0u : (p.pixel(x, y) | 0xFF000000u));
        }
    }
    return out;
}

struct Item {
    QPoint at;
    const QImage* picture;
    QRect Rect() const { return QRect(at, picture->size()); }
};

// Where the scene's cards lie and which ready picture each shows, in painting order.
struct Reference {
    CCardPictures pack;
    std::map<std::pair<int, int>, QImage> ready;
    QImage background;
    std::vector<Item> items;

    const QImage* Ready(int picture, int mask) {
        auto key = std::make_pair(picture, mask);
        auto it = ready.find(key);
        if (it == ready.end()) {
            it = ready.emplace(key, Compose(pack.Get(picture), pack.Get(mask))).first;
        }
        return &it->second;
    }

    void Add(const TableRect& area, int type, const CARD_SLOT& slot, bool alt) {
        if (!slot.bShow) {
            return;
        }
        const QPoint at(area.left + slot.nX, area.top + slot.nY);
        const int mask = CCardPictures::MaskId(type);
        if (!slot.bFaceUp) {
            items.push_back({at, Ready(CCardPictures::BackId(type), mask)});
        } else if (IsValidCard(slot.nCard)) {
            const int k = CardIndexInDeck(slot.nCard);
            items.push_back({at, Ready(CCardPictures::FaceId(type, k, alt), mask)});
        }
    }

    explicit Reference(scene::TableScene& table) {
        pack.Load();
        CTableView& view = *table.view;
        background = view.m_hbmBackground.scaled(view.width(), view.height(), Qt::IgnoreAspectRatio,
                                                 Qt::FastTransformation);
        CTableCards& cards = view.Cards();
        TableRect centre;
        cards.GetCentreCardRect(centre);
        Add(centre, kPaintLarge, cards.m_CentreCard, false);
        for (int v = 0; v < 6; ++v) {
            TableRect area;
            cards.GetSeatCardRect(v, area);
            const bool alt = v == 2 || v == 3 || v == 4;
            for (int i = 0; i < kHandSize; ++i) {
                const CARD_SLOT& slot = cards.m_HandSlots[v][i];
                Add(area, CCardPainter::TypeOfView(v), slot, alt && slot.bFaceUp);
            }
        }
        for (int v = 0; v < 6; ++v) {
            TableRect area;
            cards.GetSeatPanelRect(v, area);
            for (int i = 0; i < kPlaySlots; ++i) {
                Add(area, kPaintLarge,
                    cards.m_PlaySlots[v][v == 3 || v == 4 ? kPlaySlots - 1 - i : i], false);
            }
        }
    }

    void Draw(QImage& into, const QRect* rect) const {
        QPainter p(&into);
        if (rect != nullptr) {
            p.setClipRect(*rect);
            p.drawImage(rect->topLeft(), background, *rect);
        } else {
            p.drawImage(0, 0, background);
        }
        for (const Item& item : items) {
            if (rect == nullptr || rect->intersects(item.Rect())) {
                p.drawImage(item.at, *item.picture);
            }
        }
    }
};

std::unique_ptr<scene::TableScene>& Scene(int w, int h) {
    static std::map<std::pair<int, int>, std::unique_ptr<scene::TableScene>> scenes;
    auto& s = scenes[{w, h}];
    if (!s) {
        s = std::make_unique<scene::TableScene>(w, h);
        s->FullRepaint();
    }
    return s;
}

TableRect OwnHandRect(scene::TableScene& table) {
    TableRect r;
    table.view->Cards().GetSeatCardRect(5, r);
    return r;
}

void FullOurs(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.FullRepaint().constBits());
    }
}

void FullReady(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Reference ref(table);
    QImage into(table.view->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        ref.Draw(into, nullptr);
        benchmark::DoNotOptimize(into.constBits());
    }
}

void FullBlit(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const QImage picture = table.FullRepaint();
    QImage into(picture.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&into);
        p.drawImage(0, 0, picture);
        p.end();
        benchmark::DoNotOptimize(into.constBits());
    }
}

void ClickOurs(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Up and down again: the hand ends as it began.
        benchmark::DoNotOptimize(table.ClickOwnCard(20).constBits());
    }
}

void ClickReady(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Reference ref(table);
    const TableRect r = OwnHandRect(table);
    const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QImage into(table.view->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        ref.Draw(into, &rect);
        benchmark::DoNotOptimize(into.constBits());
    }
}

// Ours and the reference in turn within each iteration (the first of the two alternating),
// so that both see the same load of the machine; the ratio of their summed times is the row's
// "ratio" counter.
template <typename Ours, typename Theirs>
void Paired(benchmark::State& state, Ours ours, Theirs theirs) {
    // The thread's own processor time: a shared machine's other work does not count.
    struct Clock {
        static std::chrono::nanoseconds now() {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
    };
    std::chrono::nanoseconds a{};
    std::chrono::nanoseconds b{};
    bool oursFirst = true;
    auto timed = [](auto& fn) {
        const auto t0 = Clock::now();
        fn();
        return Clock::now() - t0;
    };
    for (auto _ : state) {
        // Which goes first alternates, so that neither always finds the other's traces.
        if (oursFirst) {
            a += timed(ours);
            b += timed(theirs);
        } else {
            b += timed(theirs);
            a += timed(ours);
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(a).count() / n;
    state.counters["ready_us"] = std::chrono::duration<double, std::micro>(b).count() / n;
    state.counters["ratio"] = b.count() > 0 ? static_cast<double>(a.count()) / b.count() : 0.0;
}

void FullPaired(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Reference ref(table);
    QImage into(table.view->size(), QImage::Format_RGB32);
    Paired(
        state, [&] { benchmark::DoNotOptimize(table.FullRepaint().constBits()); },
        [&] {
            ref.Draw(into, nullptr);
            benchmark::DoNotOptimize(into.constBits());
        });
}

void ClickPaired(benchmark::State& state) {
    auto& table = *Scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Reference ref(table);
    const TableRect r = OwnHandRect(table);
    const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QImage into(table.view->size(), QImage::Format_RGB32);
    Paired(
        state, [&] { benchmark::DoNotOptimize(table.ClickOwnCard(20).constBits()); },
        [&] {
            ref.Draw(into, &rect);
            benchmark::DoNotOptimize(into.constBits());
        });
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})
        ->Args({1024, 768})
        ->Args({1920, 1080})
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(FullOurs)->Apply(Sizes);
BENCHMARK(FullReady)->Apply(Sizes);
BENCHMARK(FullBlit)->Apply(Sizes);
BENCHMARK(ClickOurs)->Apply(Sizes);
BENCHMARK(ClickReady)->Apply(Sizes);
BENCHMARK(FullPaired)->Apply(Sizes);
BENCHMARK(ClickPaired)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    krel::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nRatios (processor time ours / reference, medians of the repetitions, one run)\n");
    for (const char* size : {"w:1024/h:768", "w:1920/h:1080"}) {
        const std::string s = size;
        reporter.Ratio("Full repaint vs ready background and cards, " + s, "FullOurs/" + s,
                       "FullReady/" + s, false, "goal <= 2");
        reporter.Ratio("Full repaint vs one blit of the window, " + s, "FullOurs/" + s,
                       "FullBlit/" + s, false, "for the record");
        reporter.Ratio("Own hand after a click vs its rectangle from ready pictures, " + s,
                       "ClickOurs/" + s, "ClickReady/" + s, false, "goal <= 2");
        reporter.InTurnRatio("Full repaint vs ready pictures, in turn, " + s, "FullPaired/" + s,
                             true, "goal <= 2");
        reporter.InTurnRatio("Own hand click vs ready pictures, in turn, " + s, "ClickPaired/" + s,
                             true, "goal <= 2");
    }
    Scene(1024, 768).reset();
    Scene(1920, 1080).reset();
    benchmark::Shutdown();
    return 0;
}
