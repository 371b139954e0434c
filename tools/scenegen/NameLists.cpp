#include "NameLists.h"

#include "Content.h"

#include <cstdio>

namespace SceneGen {

namespace {

std::vector<std::string> Numbered(const char* stem, int from, int to, const char* format = "%s%02d")
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, format, stem, i);
        out.push_back(buf);
    }
    return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

std::vector<NameList> TownNameLists()
{
    std::vector<NameList> lists;
    lists.push_back({"HiddenObjects.txt", {"Specularsun01"}});
    lists.push_back({"shadowed.txt",
                     {"Landascape_bricks01", "Landascape_leaves01", "Landscape01", "Landscape02", "Square_central01",
                      "Square_central02", "Square_church01", "Square_school01", "Road01", "Lighthouse_bridge01",
                      "Bridge01", "Bridge02", "Terminal01"}});

    std::vector<std::string> glow = {"W_glow.*",       "Lamp01_glow2",   "Lamp01_glow3",  "Lamp02_glow",
                                     "Lamp02_glow02",  "Lamp02_glow03",  "Lamp02_glow04", "Lamp03_glow",
                                     "Lamp03_glow02b", "Lamp03_glow02g", "Lamp03_glow2",  "Lighthouse_red_glow_01",
                                     "Pumpkins",       "Pumpkin_Jack"};
    Append(glow, Numbered("Skull", 1, 5));
    Append(glow, Numbered("Ghost", 1, 8));
    glow.push_back("bb_Flame_blue");
    Append(glow, Numbered("bb_Flame_blue", 1, 7, "%s%03d"));
    glow.push_back("bb_Flame_red");
    Append(glow, Numbered("bb_Flame_red", 1, 3, "%s%03d"));
    Append(glow, Numbered("Pumpkin", 10, 37));
    glow.push_back("Pumpkins10");
    lists.push_back({"glow_objects.txt", glow});

    std::vector<std::string> occluders = {"Mayor01",     "Bank01",       "House01",      "House02",
                                          "House03",     "House04",      "Lighthouse01", "Townhouse01",
                                          "Townhouse02", "Townhouse03",  "Townhouse04",  "Postoffice01",
                                          "Telephonebooth01", "Church01", "Boat_station01", "Firehall01",
                                          "Pharmacy01",  "School01",     "Skateshop01",  "Tel_com01",
                                          "Terminal01",  std::string(kCottageStem) + "01",
                                          std::string(kCottageStem) + "09", "Watertower01", "Mast01",
                                          "Lighthouse_bridge01", "Square_central01", "Bridge01", "Bridge02",
                                          "Square_church01", "Tree01", "Tree02", "Tree03"};
    Append(occluders, Numbered("Snow_fir_branch", 1, 4));
    for (const char* n : {"Snow_fir_low_stvol01", "Sign01", "Perila02", "Lighthouse_grill01", "Tumba01", "Bench01",
                          "Fountain01", "Refuse_bin01", "Mailbox01", "Boat01", "Boat03", "Lamp_Lights", "Jack01",
                          "Skeleton01", "Angels"})
        occluders.push_back(n);
    lists.push_back({"glow_occluders.txt", occluders});

    lists.push_back({"underwater.txt",
                     {"Landscape01", "Landscape02", "Snow_horizon01", "Lighthouse_bridge01", "Bridge01", "Bridge02",
                      "Square_central01", "River_wall01", "Square_church01", "Boat_station01", "Fountain01",
                      "Terminal01"}});

    std::vector<std::string> above = {"Landscape01",  "Lighthouse_bridge01", "Lighthouse01",     "Boat_station01",
                                      "River_wall01", "Bridge01",            "Bridge02",         "Square_church01",
                                      "Square_central01", "Skateshop01",     "House04",          "Church01",
                                      "Pharmacy01",   "House03",             "Terminal01",       "School01",
                                      "Flag01"};
    Append(above, Numbered("W_glow", 1, 37));
    Append(above, Numbered("W_glow", 50, 55));
    for (const char* n : {"Lamp01_glow", "Lamp02_glow", "Lamp03_glow", "Lamp03_glow2", "Lamp03_glow02b",
                          "Lamp03_glow02g", "bb_Flame_red"})
        above.push_back(n);
    Append(above, Numbered("bb_Flame_red", 1, 3, "%s%03d"));
    above.push_back("bb_Flame_blue");
    Append(above, Numbered("bb_Flame_blue", 1, 7, "%s%03d"));
    for (const char* n : {"Skulls", "Tel_com01", "Bank01", "Firehall01", "PumkinBig"})
        above.push_back(n);
    lists.push_back({"abovewater.txt", above});

    // Each line is a pattern. The pond's highlights are the moon's disc and
    // the glass of the lamps by the river (on its walls, with the side
    // streets' lamps, and on the bridges), so the river mirrors each lamp as
    // a rippled light; the pass draws every listed object whole each frame,
    // so the lamps far from the river stay off it. The land and the river's
    // walls hide what they stand in front of.
    lists.push_back({"SpecularObjects.txt", {"Specularsun01|Lamp01_glow3|Lamp03_glow"}});
    lists.push_back({"SpecularOccluders.txt",
                     {"Terminal01", "Landscape01|River_wall01", "Lighthouse_bridge01", "Boat_station01", "Lighthouse_grill01",
                      "Square_church01", "Bridge01", "Church01", "Tree02", "Tree_branch02"}});
    return lists;
}

void WriteNameLists(CContent& content)
{
    for (const NameList& list : TownNameLists()) {
        std::string text;
        for (std::size_t i = 0; i < list.lines.size(); ++i) {
            if (i)
                text += '\n';
            text += list.lines[i];
        }
        content.AddFile(list.file, text);
    }
}

} // namespace SceneGen
