// Figures measured against a matched baseline in the same run: the two are
// run alternately (baseline first in even rounds, second in odd ones), the
// rounds repeated, and each figure is the median of its rounds. A machine
// that other work is loading slows both sides of a round alike, so the
// ratio of the medians stays meaningful where single samples are not.
//
//   const KRBench::Samples samples = KRBench::interleave([&] { return rawSeconds(); },
//                                                        [&] { return channelSeconds(); });
//   KRBench::table().add({"throughput 1 KiB", "msg/s", samples.baselineMedian(), samples.subjectMedian(), ...});
//
// The number of rounds is VK_BENCH_ROUNDS (default 7). VK_BENCH_SIDE=baseline
// or subject runs that side alone (the other's samples read 0), for a
// profiler or strace to see one side. At the end,
// KRBench::table().print() lists every figure next to its baseline with the
// ratio and the spread of the rounds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace KRBench {

inline int rounds()
{
    const char *text = std::getenv("VK_BENCH_ROUNDS");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 7;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Samples
{
    std::vector<double> baseline;
    std::vector<double> subject;

    double baselineMedian() const { return median(baseline); }
    double subjectMedian() const { return median(subject); }
    // The median of the per-round ratios subject / baseline.
    double ratioMedian() const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < baseline.size() && i < subject.size(); ++i)
            ratios.push_back(baseline[i] > 0 ? subject[i] / baseline[i] : 0);
        return median(ratios);
    }
};

// The side VK_BENCH_SIDE names: 0 baseline, 1 subject, -1 both.
inline int onlySide()
{
    const char *text = std::getenv("VK_BENCH_SIDE");
    if (!text)
        return -1;
    const std::string side = text;
    return side == "baseline" ? 0 : side == "subject" ? 1 : -1;
}

// Each function runs the work once and returns its measure (seconds, or
// seconds per item).
inline Samples interleave(const std::function<double()> &baseline, const std::function<double()> &subject,
                          int count = rounds())
{
    Samples samples;
    if (onlySide() >= 0) {
        for (int round = 0; round < count; ++round) {
            samples.baseline.push_back(onlySide() == 0 ? baseline() : 0);
            samples.subject.push_back(onlySide() == 1 ? subject() : 0);
        }
        return samples;
    }
    for (int round = 0; round < count; ++round) {
        if (round % 2 == 0) {
            samples.baseline.push_back(baseline());
            samples.subject.push_back(subject());
        } else {
            samples.subject.push_back(subject());
            samples.baseline.push_back(baseline());
        }
    }
    return samples;
}

struct Figure
{
    std::string name;
    std::string unit;
    std::string subjectLabel;
    double subject = 0;
    std::string baselineLabel;
    double baseline = 0;
    // subject / baseline of the medians, the median of the rounds' own
    // ratios, and what the figure aims at.
    double ratio = 0;
    double roundRatio = 0;
    std::string aim;
    // Relative spread (max - min) / median of the subject's rounds.
    double spread = 0;
};

class Table
{
public:
    void add(Figure figure) { m_Figures.push_back(std::move(figure)); }

    // Adds a figure from samples of seconds: shown as unit per item (scale
    // converts seconds per item into the unit), ratio subject / baseline.
    void addTimes(const std::string &name, const Samples &samples, double items, const std::string &unit, double scale,
                  const std::string &subjectLabel, const std::string &baselineLabel, const std::string &aim)
    {
        Figure figure;
        figure.name = name;
        figure.unit = unit;
        figure.subjectLabel = subjectLabel;
        figure.baselineLabel = baselineLabel;
        figure.subject = samples.subjectMedian() / items * scale;
        figure.baseline = samples.baselineMedian() / items * scale;
        figure.ratio = figure.baseline > 0 ? figure.subject / figure.baseline : 0;
        figure.roundRatio = samples.ratioMedian();
        figure.aim = aim;
        figure.spread = spreadOf(samples.subject);
        add(std::move(figure));
    }

    // Adds a figure from samples of seconds for items: shown as items per
    // second times scale, ratio subject rate / baseline rate.
    void addRates(const std::string &name, const Samples &samples, double items, const std::string &unit, double scale,
                  const std::string &subjectLabel, const std::string &baselineLabel, const std::string &aim)
    {
        Figure figure;
        figure.name = name;
        figure.unit = unit;
        figure.subjectLabel = subjectLabel;
        figure.baselineLabel = baselineLabel;
        const double subject = samples.subjectMedian();
        const double baseline = samples.baselineMedian();
        figure.subject = subject > 0 ? items / subject * scale : 0;
        figure.baseline = baseline > 0 ? items / baseline * scale : 0;
        figure.ratio = figure.baseline > 0 ? figure.subject / figure.baseline : 0;
        const double timeRatio = samples.ratioMedian();
        figure.roundRatio = timeRatio > 0 ? 1 / timeRatio : 0;
        figure.aim = aim;
        figure.spread = spreadOf(samples.subject);
        add(std::move(figure));
    }

    void print() const
    {
        if (m_Figures.empty())
            return;
        std::printf("\n%d interleaved rounds, medians (VK_BENCH_ROUNDS); ratio: of the medians; per round: the median\n"
                    "of the rounds' own ratios; spread: (slowest - fastest) / median of the measured side's rounds\n",
                    rounds());
        for (const Figure &f : m_Figures) {
            std::printf("  %-36s %-9s %10.3f %-7s  %-9s %10.3f %-7s  ratio %6.3f  per round %6.3f  spread %3.0f%%  %s\n",
                        f.name.c_str(), f.subjectLabel.c_str(), f.subject, f.unit.c_str(), f.baselineLabel.c_str(),
                        f.baseline, f.unit.c_str(), f.ratio, f.roundRatio, f.spread * 100, f.aim.c_str());
        }
        std::fflush(stdout);
    }

    static double spreadOf(const std::vector<double> &values)
    {
        if (values.empty())
            return 0;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        const double middle = median(values);
        return middle > 0 ? (*high - *low) / middle : 0;
    }

private:
    std::vector<Figure> m_Figures;
};

inline Table &table()
{
    static Table instance;
    return instance;
}

} // namespace KRBench
