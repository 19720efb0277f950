// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysersettings.h"

#include "profilefile.h"

namespace settings {

// Carries the analyser's choice between the settings and an AnalyserChoiceText. Index i means the
// same bus line in `lines` and in kAnalyserLineKeys, which loading, saving and LinesText all rely
// on. A line that is nullopt is skipped, while an empty string still counts as given and comes out
// as "CS=".
std::string AnalyserChoiceText::LinesText() const
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i])
            text += (text.empty() ? "" : ",") + std::string(kAnalyserLineKeys[i]) + "=" + *lines[i];
    return text;
}

AnalyserChoiceText LoadAnalyserChoice(const SettingsLookup& settings)
{
    AnalyserChoiceText choice;
    // A missing key and an empty one both end up as "" here; only the bus lines keep the two
    // apart.
    choice.driver = settings.ReadString(kAnalyserSection, kAnalyserKeyDriver).value_or("");
    choice.rate = settings.ReadString(kAnalyserSection, kAnalyserKeyRate).value_or("");
    for (size_t i = 0; i < kAnalyserLineKeys.size(); ++i)
        choice.lines[i] = settings.ReadString(kAnalyserSection, kAnalyserLineKeys[i]);
    std::vector<const char*> keys = {kAnalyserKeyDriver, kAnalyserKeyRate};
    keys.insert(keys.end(), kAnalyserLineKeys.begin(), kAnalyserLineKeys.end());
    for (const char* key : keys) {
        const std::vector<std::string> values = settings.ReadAll(kAnalyserSection, key);
        if (values.size() < 2)
            continue;
        std::string text;
        for (const std::string& v : values)
            text += (text.empty() ? "" : ", ") + std::string(key) + "=" + v;
        choice.repeated.push_back(text);
    }
    return choice;
}

std::string AnalyserSource(const SettingsLookup& settings)
{
    std::string file = settings.SourceOf(kAnalyserSection, kAnalyserKeyDriver);
    if (file.empty())
        file = settings.SourceOf(kAnalyserSection, kAnalyserKeyRate);
    // The test inside the loop makes the first key with a source win; later keys are no longer
    // asked.
    for (const char* key : kAnalyserLineKeys)
        if (file.empty())
            file = settings.SourceOf(kAnalyserSection, key);
    return file;
}

void SaveAnalyserChoice(const std::string& path, const AnalyserChoiceText& choice)
{
    ProfileFile file(path);
    // Driver and rate are written even when empty, so an old value does not survive. Nothing
    // reaches the disk before Save.
    file.WriteString(kAnalyserSection, kAnalyserKeyDriver, choice.driver);
    file.WriteString(kAnalyserSection, kAnalyserKeyRate, choice.rate);
    for (size_t i = 0; i < kAnalyserLineKeys.size(); ++i)
        if (choice.lines[i])
            file.WriteString(kAnalyserSection, kAnalyserLineKeys[i], *choice.lines[i]);
    file.Save();
}

}  // namespace settings
