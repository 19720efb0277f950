// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace capture {

// Turns analyser targets, sample rates and counts into text and back, and picks the rates to try
// when none was asked for. Text() writes a rate with RateText, and ParseRate takes blanks, a
// decimal comma and the "Hz" ending, so ParseAnalyserSpec can read " MHz" forms back. The
// functions share no state. A rate of 0 stands for "none" in a target and for "unreadable" from
// ParseRate.
std::string AnalyserSpec::Text() const
{
    std::string text = driver;
    for (const auto& [key, value] : options)
        text += ":" + key + "=" + value;
    if (rate)
        text += ":samplerate=" + RateText(rate);
    return text;
}

// Everything is collected in a local copy, so `target` stays as it was on failure.
// "fx2lafw:conn=1.2:samplerate=12M" gives the driver "fx2lafw", the option conn=1.2 and the rate
// 12000000; samplerate never lands among the options.
bool ParseAnalyserSpec(const std::string& text, AnalyserSpec& target, std::string& error)
{
    AnalyserSpec result;
    // Without a colon `pos` is npos: the whole text is the driver and the loop below does not run.
    size_t pos = text.find(':');
    result.driver = text.substr(0, pos);
    if (result.driver.empty() || result.driver.find_first_of(" \t=") != std::string::npos) {
        error = "Unverständlicher Logikanalysator „" + text + "“: erwartet TREIBER[:OPTION=WERT…], z. B. „fx2lafw“ "
                "oder „fx2lafw:conn=1.2“.";
        return false;
    }
    bool seenRate = false;
    while (pos != std::string::npos) {
        const size_t next = text.find(':', pos + 1);
        const std::string item = text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        const size_t eq = item.find('=');
        // A colon at the end gives an empty item, which is refused here. An empty value such as
        // "conn=" passes.
        if (eq == std::string::npos || eq == 0) {
            error = "Unverständliche Option „" + item + "“ für den Logikanalysator „" + result.driver +
                    "“: erwartet OPTION=WERT, z. B. „conn=1.2“.";
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        // A key given twice is a typo more often than a change of mind: which one counts is not guessed.
        const bool twice = key == "samplerate" ? seenRate : std::any_of(result.options.begin(), result.options.end(),
                                                                     [&key](const auto& o) { return o.first == key; });
        if (twice) {
            error = "Die Option „" + key + "“ steht zweimal in „" + text + "“.";
            return false;
        }
        if (key == "samplerate") {
            seenRate = true;
            result.rate = ParseRate(value);
            if (result.rate == 0) {
                error = "Unverständliche Abtastrate „" + value + "“ für den Logikanalysator (erwartet z. B. „12M“ "
                        "oder „24 MHz“).";
                return false;
            }
        } else {
            result.options.emplace_back(key, value);
        }
        pos = next;
    }
    target = std::move(result);
    return true;
}

AnalyserSpec FoundAnalyser::Spec() const
{
    AnalyserSpec target;
    target.driver = driver;
    if (!conn.empty())
        target.options.emplace_back("conn", conn);
    return target;
}

std::vector<uint64_t> DefaultRates(const FoundAnalyser& analyser)
{
    std::vector<uint64_t> rates;
    if (analyser.rates.empty()) {
        // Neither a list nor a range: the empty result makes LiveCapture::Work run once with rate
        // 0.
        if (analyser.rateMax == 0)
            return rates;
        // A range that ends at 16 MHz gives 16 MHz, one that starts at 50 MHz gives 50 MHz.
        rates.push_back(std::clamp<uint64_t>(24'000'000, analyser.rateMin, analyser.rateMax));
        return rates;
    }
    for (auto it = analyser.rates.rbegin(); it != analyser.rates.rend(); ++it)
        if (*it >= kLowestGoodRate)
            rates.push_back(*it);
    if (rates.empty())
        rates.push_back(analyser.rates.back());
    return rates;
}

std::string RateList(const std::vector<uint64_t>& rates, size_t most)
{
    std::string text;
    // One place goes to the lowest rate, the rest to the highest: with 10 rates and `most` 8,
    // `skip` is 3, so indices 0 and 3 to 9 are shown and the dots stand for 1 and 2.
    const size_t skip = rates.size() > most ? rates.size() - most + 1 : 0;
    for (size_t i = 0; i < rates.size(); ++i) {
        if (i == 0 || i >= skip) {
            text += (text.empty() ? "" : ", ") + RateText(rates[i]);
        } else if (i == 1) {
            text += ", …";
        }
    }
    return text;
}

std::string Count(uint64_t n)
{
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in where the digits left are a multiple of three: in "16000000" at i = 2 (six
        // left) and i = 5 (three left).
        if (i && (digits.size() - i) % 3 == 0)
            text += '.';
        text += digits[i];
    }
    return text;
}

std::string RateText(uint64_t rate)
{
    struct Unit {
        uint64_t factor;
        const char* name;
    };
    for (const Unit& u : {Unit{1'000'000'000, " GHz"}, Unit{1'000'000, " MHz"}, Unit{1'000, " kHz"}}) {
        if (rate >= u.factor) {
            const uint64_t whole = rate / u.factor, rest = rate % u.factor;
            std::string text = std::to_string(whole);
            if (rest) {
                // Adding the factor keeps the leading zeros of the fraction: 2050000 leaves 50000,
                // the sum 1050000 without its first digit is "050000", and the result is "2,05
                // MHz".
                std::string frac = std::to_string(u.factor + rest).substr(1);
                frac.erase(frac.find_last_not_of('0') + 1);
                text += "," + frac;
            }
            return text + u.name;
        }
    }
    return std::to_string(rate) + " Hz";
}

uint64_t ParseRate(const std::string& text)
{
    std::string t;
    for (char c : text)
        if (c != ' ')
            t += c == ',' ? '.' : c;
    size_t i = 0;
    // Signs and exponents are not taken here; they stay in the unit and make the text unreadable.
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'))
        ++i;
    if (i == 0 || i > 20)
        return 0;
    double value = std::strtod(t.substr(0, i).c_str(), nullptr);
    std::string unit = t.substr(i);
    // "12MHz" and "12M" both leave "M"; a plain "Hz" leaves an empty unit, which counts as 1.
    if (unit.size() >= 2 && (unit.substr(unit.size() - 2) == "Hz" || unit.substr(unit.size() - 2) == "hz"))
        unit.erase(unit.size() - 2);
    if (unit == "k" || unit == "K")
        value *= 1e3;
    else if (unit == "M" || unit == "m")
        value *= 1e6;
    else if (unit == "G" || unit == "g")
        value *= 1e9;
    else if (!unit.empty())
        return 0;
    // The upper bound also keeps llround within its range.
    if (!std::isfinite(value) || value < 1 || value > 1e12)
        return 0;
    return static_cast<uint64_t>(std::llround(value));
}

} // namespace capture
