// The town's buildings: the named ones round the squares and the harbour,
// the church, the cottage series up the hill and along the west road, and
// ordinary houses that fill the streets. Each lit building gets its own
// "W_glow" object with its lit windows.
#include "Architecture.h"
#include "Cameras.h"
#include "Content.h"
#include "Layout.h"
#include "Lights.h"
#include "NameLists.h"
#include "Town.h"

#include <algorithm>
#include <cstdio>

namespace SceneGen {

namespace {

std::string NextGlowName(CContent& content)
{
    // 01..37, then 50..55, then on from 56: the numbers the lists name first.
    int n = content.NextNumber("glow");
    int number = n <= 37 ? n : n + 12;
    char name[32];
    std::snprintf(name, sizeof name, "W_glow%02d", number);
    return name;
}

struct Plan
{
    const char* name;
    V2 centre;
    V2 front;
    float width, depth;
    int floors;
    const char* wall;
    const char* roof;
    ERoof kind;
    const char* door;
    bool shop;
};

const V2 N{0, -1}, S{0, 1}, E{1, 0}, W{-1, 0};

// Doors that open, "Door01".."Door20": as many as the people's script visits.
constexpr int kDoorCount = 20;

// Named buildings and the houses that fill the streets between them.
const Plan kPlans[] = {
    // Round the central square.
    {"Mayor01", {50, -40}, S, 22, 12, 3, "Plaster_ochre", "Slate", ERoof::Hip, "Door_wood", false},
    {"Bank01", {93, -14}, W, 18, 13, 3, "Stone_wall", "Slate", ERoof::Hip, "Door_wood", false},
    {"Postoffice01", {93, 17}, W, 14, 12, 2, "Brick_red", "Roof_red", ERoof::Gable, "Door_blue", true},
    {"Pharmacy01", {32, 46}, N, 12, 10, 2, "Plaster_green", "Roof_brown", ERoof::Gable, "Door_green", true},
    {"Skateshop01", {68, 46}, N, 12, 10, 2, "Boards_blue", "Slate", ERoof::GableY, "Door_red", true},
    {"Building_square_nw", {28, -41}, S, 12, 11, 3, "Plaster_cream", "Roof_red", ERoof::Gable, "Door_green", true},
    {"Building_square_ne", {72, -41}, S, 12, 11, 2, "Plaster_pink", "Roof_red", ERoof::GableY, "Door_blue", true},
    {"Building_square_w", {8, 18}, E, 12, 10, 3, "Plaster_blue", "Slate", ERoof::Gable, "Door_wood", true},
    // Along the harbour road.
    {"Townhouse01", {64, 86}, S, 12, 10, 4, "Plaster_pink", "Slate", ERoof::Gable, "Door_green", false},
    {"Townhouse02", {77, 86}, S, 12, 10, 4, "Plaster_blue", "Roof_red", ERoof::Gable, "Door_red", false},
    {"Townhouse03", {90, 86}, S, 12, 10, 4, "Plaster_cream", "Slate", ERoof::Gable, "Door_blue", false},
    {"Townhouse04", {103, 86}, S, 12, 10, 4, "Brick_brown", "Roof_brown", ERoof::Gable, "Door_wood", false},
    {"Building_harbour_e", {118, 86}, S, 12, 10, 3, "Plaster_ochre", "Roof_red", ERoof::GableY, "Door_green", true},
    {"House04", {30, 86}, S, 12, 10, 2, "Plaster_white", "Roof_red", ERoof::Gable, "Door_red", false},
    {"Building_harbour_w", {10, 86}, S, 12, 10, 3, "Plaster_green", "Slate", ERoof::Gable, "Door_wood", true},
    {"House03", {-62, 84}, S, 11, 9, 2, "Boards_yellow", "Roof_red", ERoof::GableY, "Door_green", false},
    {"Building_shore_w1", {-85, 86}, S, 11, 9, 2, "Plaster_cream", "Roof_brown", ERoof::Gable, "Door_blue", false},
    {"Building_shore_w2", {-108, 88}, S, 11, 9, 2, "Boards_red", "Slate", ERoof::GableY, "Door_wood", false},
    // West bank and the church quarter.
    {"House01", {-46, 36}, E, 11, 10, 2, "Plaster_pink", "Roof_red", ERoof::Gable, "Door_green", false},
    {"Building_church_e", {-66, -24}, E, 10, 10, 2, "Plaster_white", "Slate", ERoof::Hip, "Door_red", false},
    {"Building_main_w1", {-90, 15}, N, 12, 10, 2, "Plaster_blue", "Roof_red", ERoof::Gable, "Door_wood", false},
    {"Building_main_w2", {-110, 15}, N, 12, 10, 2, "Brick_red", "Roof_brown", ERoof::GableY, "Door_green", false},
    {"Building_main_w3", {-160, -14}, S, 12, 10, 2, "Plaster_ochre", "Roof_red", ERoof::Gable, "Door_blue", false},
    {"Building_main_w4", {-190, 16}, N, 12, 10, 2, "Plaster_cream", "Slate", ERoof::Gable, "Door_red", false},
    // East of the square.
    {"Firehall01", {153, 40}, W, 16, 14, 2, "Brick_red", "Slate", ERoof::Gable, "Door_red", false},
    {"House02", {152, 74}, W, 12, 11, 2, "Boards_green", "Roof_red", ERoof::GableY, "Door_wood", false},
    {"Building_main_e1", {170, -16}, S, 13, 10, 3, "Plaster_cream", "Roof_red", ERoof::Gable, "Door_green", true},
    {"Building_main_e2", {190, -17}, S, 13, 10, 2, "Plaster_pink", "Slate", ERoof::GableY, "Door_blue", false},
    {"Building_main_e3", {175, 14}, N, 13, 10, 2, "Brick_brown", "Roof_brown", ERoof::Gable, "Door_wood", false},
    {"Building_main_e4", {205, 12}, N, 13, 10, 2, "Plaster_blue", "Roof_red", ERoof::Gable, "Door_red", false},
    {"Building_school_w", {100, -36}, E, 12, 10, 2, "Plaster_green", "Roof_red", ERoof::Gable, "Door_green", false},
    {"School01", {122, -96}, S, 30, 14, 2, "Brick_red", "Slate", ERoof::Hip, "Door_blue", false},
};

// The cottage series: small board houses with steep roofs.
struct CottagePlan
{
    V2 centre, front;
    const char* wall;
};
constexpr float kCottageDepth = 7.0f;
const CottagePlan kCottages[] = {
    {{158, -97}, {-0.8f, 0.6f}, "Boards_white"}, {{124, -114}, {0.8f, 0.6f}, "Boards_red"},
    {{178, -126}, {-0.9f, 0.4f}, "Boards_yellow"}, {{148, -150}, {0.9f, 0.2f}, "Boards_blue"},
    {{184, -160}, {-1, 0.1f}, "Boards_green"},  {{-147, 44}, E, "Boards_red"},
    {{-121, 40}, W, "Boards_white"},             {{-152, 76}, E, "Boards_blue"},
    {{-123, 78}, W, "Boards_yellow"},
};

void BuildChurch(CContent& content)
{
    // The nave runs north; the tower stands at its south end over the square.
    BuildingSpec s;
    s.name = "Church01";
    s.centre = {-100, -62};
    s.front = S;
    s.width = 14;
    s.depth = 28;
    s.floors = 1;
    s.floorHeight = 9.0f;
    s.wall = "Stone_wall";
    s.roof = "Slate";
    s.trim = "Stone_dark";
    s.door = "Door_wood";
    s.roofKind = ERoof::GableY;
    s.pitch = 1.1f;
    s.chimneys = 0;
    s.windowSpacing = 4.6f;
    s.windowWidth = 1.4f;
    s.windowHeight = 4.2f;
    s.litShare = 0.7f;
    s.glowName = NextGlowName(content);
    s.extra = [](CMeshBuilder& b, CMeshBuilder& glow) {
        // Tower: local -Y is the front; it stands before the front wall.
        float ty = -14.0f - 3.6f;
        b.Box("Stone_wall", M3(-3.6f, ty - 3.6f, -0.5f), M3(3.6f, ty + 3.6f, 22.0f), 3.0f);
        b.Box("Stone_dark", M3(-3.9f, ty - 3.9f, 21.6f), M3(3.9f, ty + 3.9f, 22.4f), 1.0f);
        // Belfry openings glow faintly, the clock face is lit.
        for (int side = 0; side < 4; ++side) {
            Matrix saved = b.Transform();
            Matrix r = Mul(RotZ(float(side) * kPi * 0.5f), Move(M3(0, ty, 0)));
            b.SetTransform(r);
            glow.SetTransform(r);
            b.Box("Metal_black", M3(-1.0f, -3.65f, 17.0f), M3(1.0f, -3.6f, 20.4f), 1.0f);
            glow.Quad("Lamp_warm", M3(-1.1f, -3.7f, 13.0f), M3(1.1f, -3.7f, 13.0f), M3(1.1f, -3.7f, 15.2f),
                      M3(-1.1f, -3.7f, 15.2f), {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, -1, 0});
            b.SetTransform(saved);
            glow.SetTransform(ScenePackWriter::Identity());
        }
        // Spire with a gilded cross.
        b.Cylinder("Slate", M3(0, ty, 22.4f), 4.2f * kM, 0.05f * kM, 14.0f * kM, 8, 4.0f, 3.0f, false);
        b.Box("Gold_leaf", M3(-0.08f, ty - 0.08f, 36.3f), M3(0.08f, ty + 0.08f, 38.6f), 1.0f);
        b.Box("Gold_leaf", M3(-0.6f, ty - 0.08f, 37.6f), M3(0.6f, ty + 0.08f, 37.8f), 1.0f);
        // The tower's door.
        b.Quad("Door_wood", M3(-0.9f, ty - 3.65f, 0.3f), M3(0.9f, ty - 3.65f, 0.3f), M3(0.9f, ty - 3.65f, 3.4f),
               M3(-0.9f, ty - 3.65f, 3.4f), {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, -1, 0});
    };
    BuildHouse(content, s);
}

void BuildSpecials(CContent& content)
{
    // The harbour terminal: flat roof, tall blue-lit glazing towards the sea.
    BuildingSpec t;
    t.name = "Terminal01";
    t.centre = {75, 112};
    t.front = N;
    t.width = 24;
    t.depth = 9;
    t.floors = 2;
    t.floorHeight = 3.6f;
    t.wall = "Concrete";
    t.trim = "Metal_green";
    t.door = "Door_blue";
    t.roofKind = ERoof::Flat;
    t.chimneys = 0;
    t.windowWidth = 2.2f;
    t.windowHeight = 2.4f;
    t.windowSpacing = 3.0f;
    t.litShare = 0.6f;
    t.shopFront = true;
    t.glowName = NextGlowName(content);
    BuildHouse(content, t);
    AddFamilyLight(content, "OmniWindowsBlue", M3(75, 120, 6));
    AddFamilyLight(content, "OmniWindowsBlue", M3(62, 120, 6));

    // The boat station's shed on the quay.
    BuildingSpec b;
    b.name = "Boat_station01";
    b.centre = {114, 110};
    b.front = S;
    b.width = 10;
    b.depth = 8;
    b.floors = 1;
    b.floorHeight = 4.0f;
    b.wall = "Boards_red";
    b.roof = "Slate";
    b.roofKind = ERoof::GableY;
    b.door = "Door_wood";
    b.chimneys = 0;
    b.litShare = 0.5f;
    b.glowName = NextGlowName(content);
    BuildHouse(content, b);
    // The pier: a plank deck on piles out into the harbour, its own object
    // in the shed's space (it is no part of the house's walls).
    CMeshBuilder pier;
    for (float y = -6.0f; y > -54.0f; y -= 4.0f) {
        for (float x : {-1.8f, 1.8f})
            pier.Cylinder("Wood_dark", M3(x, y, -9.0f), 0.18f * kM, 0.18f * kM, 8.8f * kM, 6, 1.0f, 2.0f, false);
        pier.Box("Wood_light", M3(-2.2f, y - 2.0f, -0.25f), M3(2.2f, y + 2.0f, 0.0f), 2.0f, true, true);
    }
    content.AddObject("Pier01", pier, ScenePackWriter::Identity(), b.name);
}

// Where a person stands at the front door of a house (metres): the door
// is in the middle of the front, the step a metre and a half out.
V2 Doorstep(V2 centre, V2 front, float depth)
{
    const float length = Length2(front);
    return centre + front * ((depth * 0.5f + 1.5f) / length);
}

// How near (metres) a street or square shot must see a doorstep for the
// person knocking there to be made out clearly.
constexpr float kDoorWatchedWithin = 30.0f;

// The houses whose doors open, by plan (first) and cottage index. People
// visiting a door walk up to it, stand knocking there and come out of
// another, so the doors go on the houses whose doorsteps the street and
// square shots see near enough for the longest part of a flight, in a
// wide picture as most monitors draw them (ties in plan order).
std::pair<std::vector<bool>, std::vector<bool>> DoorsThatOpen()
{
    constexpr std::size_t plans = std::size(kPlans), cottages = std::size(kCottages);
    const CStreetWatch watch(kDoorWatchedWithin, 16.0f / 9.0f);
    std::vector<std::pair<float, std::size_t>> houses;   // (watched share, plans then cottages)
    for (std::size_t i = 0; i < plans; ++i) {
        V2 step = Doorstep(kPlans[i].centre, kPlans[i].front, kPlans[i].depth);
        houses.emplace_back(watch.LongestWatch(step.x, step.y), i);
    }
    for (std::size_t i = 0; i < cottages; ++i) {
        V2 step = Doorstep(kCottages[i].centre, kCottages[i].front, kCottageDepth);
        houses.emplace_back(watch.LongestWatch(step.x, step.y), plans + i);
    }
    std::stable_sort(houses.begin(), houses.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> planDoor(plans, false), cottageDoor(cottages, false);
    for (std::size_t k = 0; k < houses.size() && k < std::size_t(kDoorCount); ++k) {
        if (houses[k].second < plans)
            planDoor[houses[k].second] = true;
        else
            cottageDoor[houses[k].second - plans] = true;
    }
    return {planDoor, cottageDoor};
}

} // namespace

void BuildBuildings(CContent& content)
{
    const auto [planDoor, cottageDoor] = DoorsThatOpen();
    int doors = 0;
    for (std::size_t i = 0; i < std::size(kPlans); ++i) {
        const Plan& p = kPlans[i];
        BuildingSpec s;
        s.name = p.name;
        s.centre = p.centre;
        s.front = p.front;
        s.width = p.width;
        s.depth = p.depth;
        s.floors = p.floors;
        s.wall = p.wall;
        s.roof = p.roof;
        s.roofKind = p.kind;
        s.door = p.door;
        s.shopFront = p.shop;
        s.chimneys = p.width > 14 ? 2 : 1;
        s.glowName = NextGlowName(content);
        if (planDoor[i])
            s.doorNumber = ++doors;
        if (std::string(p.name) == "School01")
            s.windowSpacing = 2.6f;
        if (std::string(p.name) == "Firehall01") {
            // The two engine doors take the ground floor left of the front
            // door, clear of it and with no windows behind them.
            s.blankGroundFront.push_back({0.0f, 7.0f});
            s.extra = [](CMeshBuilder& b, CMeshBuilder&) {
                // Hose tower and the two engine doors.
                b.Box("Brick_red", M3(5.0f, 2.0f, 0.5f), M3(8.6f, 5.6f, 14.0f), 3.0f);
                b.Cylinder("Slate", M3(6.8f, 3.8f, 14.0f), 2.8f * kM, 0.05f * kM, 3.0f * kM, 4, 2.0f, 2.0f, false);
                for (float x : {-6.2f, -2.8f})
                    b.Quad("Metal_red", M3(x - 1.4f, -7.05f, 0.5f), M3(x + 1.4f, -7.05f, 0.5f),
                           M3(x + 1.4f, -7.05f, 4.0f), M3(x - 1.4f, -7.05f, 4.0f), {0, 1}, {2, 1}, {2, 0}, {0, 0},
                           {0, -1, 0});
            };
        }
        BuildHouse(content, s);
    }
    BuildChurch(content);
    BuildSpecials(content);
    int number = 1;
    for (std::size_t i = 0; i < std::size(kCottages); ++i) {
        const CottagePlan& c = kCottages[i];
        BuildingSpec s;
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d", kCottageStem, number++);
        s.name = name;
        s.centre = c.centre;
        s.front = c.front;
        s.width = 8.5f;
        s.depth = kCottageDepth;
        s.floors = 1;
        s.floorHeight = 3.4f;
        s.wall = c.wall;
        s.roof = number % 2 ? "Roof_red" : "Slate";
        s.roofKind = ERoof::Gable;
        s.pitch = 1.05f;
        s.windowSpacing = 2.8f;
        s.litShare = 0.55f;
        s.glowName = NextGlowName(content);
        if (cottageDoor[i])
            s.doorNumber = ++doors;
        BuildHouse(content, s);
    }
}

} // namespace SceneGen
