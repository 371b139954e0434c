-- Units.lua: the people of the town. Sets up the walk surface, the people,
-- the doors and the points of interest, and holds the people's behaviour:
-- random walks, visits through the doors, talking and looking about.

UnitSurface = "Unit_walk01"
LoadSurface = true
SaveSurface = false
WidthCells = 200
HeightCells = 200

PeopleOrigNames = {"Unit_f01", "Unit_f02", "Unit_f03", "Unit_f04", "Unit_m01", "Unit_m02", "Unit_m03",
                   "Unit_k01", "Unit_k02", "Unit_k03", "Unit_k04"}
NumPeople = 6
PeopleMaterialObjectPostfix = "_mat01"
PeopleAdditionalMaterials = {{}, {}}
for i, name in ipairs(PeopleOrigNames) do
    PeopleAdditionalMaterials[1][i] = name .. " 02"
    PeopleAdditionalMaterials[2][i] = name .. " 03"
end
PeopleSpeedCtrlPrefix = "Units.People.Speeds."
PeopleOriginalSpeedCtrlPrefix = "Units.People.OrigSpeeds."
BlendedAnimationTime = 0.2
PeopleTalkTime = 10
PeopleTalkAnimationLengthMin = 2
PeopleTalkAnimationLengthMax = 3
PeopleSeekNewTalkTime = 30
PeopleTalkDistance = 1000
GoToDoorProbability = 50
MinTimeToStayInsideOfHouse = 5
MaxTimeToStayInsideOfHouse = 10
NumDoors = 20
DoorMeshPrefix = "Door"
DoorInDummyPrefix = "In_Dummy"
DoorOutDummyPrefix = "Out_Dummy"
ObjectsToLookAtInitData = {{"LookAtDummy_01", 10000}, {"LookAtDummy_02", 65000}, {"LookAtDummy_03", 17000},
                           {"LookAtDummy_04", 12000}}
LookAtObjectMinTime = 5
LookAtObjectMaxTime = 10
LookAtObjectCheckTime = 15
LookAtObjectProbability = 30

People = {}
AllPeopleList = {}
PeopleTalkData = {}
Doors = {}
ObjectsToLookAt = {}

KidAnimations = {{"Look1", 0, 36}, {"Look2", 37, 73}, {"Stand", 74, 79}, {"Open", 80, 150}, {"Knock", 151, 201},
                 {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 379},
                 {"Run", 380, 396}}
AdultAnimations = {{"Look1", 0, 36}, {"Look2", 37, 73}, {"Stand", 75, 79}, {"Open", 80, 150}, {"Knock", 151, 201},
                   {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 391}}

------------------------------------------------------------------------------
-- The proxy
------------------------------------------------------------------------------

function lua_Proxy:Init()
    MainScene = self:GetScene()
end

function lua_Proxy:Render()
end

------------------------------------------------------------------------------
-- Helpers
------------------------------------------------------------------------------

local function IsKidName(name)
    return string.sub(name, 1, 8) == "Unit_k01" or string.sub(name, 1, 8) == "Unit_k04"
end

local function TwoDigits(i)
    return CompleteWithLeft(tostring(i), 2, "0")
end

local function HideGeom(name)
    if MainScene:HasObject(name) then
        local object = MainScene:GetGeomObject(name)
        if object then
            object:SetVisible(false)
        end
    end
end

local function CtrlValue(path, default)
    local value = Proxy:GetCtrlValue(path)
    if value == nil then
        return default
    end
    return value
end

------------------------------------------------------------------------------
-- Manager start
------------------------------------------------------------------------------

function UnitManager:AddPerson(i)
    local name = PeopleOrigNames[i]
    local unit = self:AddUnit(name .. "_Dummy01", name, "_" .. name, "TestAI")
    if unit == nil then
        return nil
    end
    local group = "adult"
    if IsKidName(name) then
        group = "kid"
    end
    unit:SetVariable("Group", group)
    People[unit] = {MeshName = name, MainBone = name .. "_Bip01", Speed = 1000, OrigName = name}
    table.insert(AllPeopleList, unit)
    return unit
end

function UnitManager:ClonePerson(i)
    local k = i % 11
    if k == 0 then
        k = 11
    end
    local name = PeopleOrigNames[k]
    local suffix = "_clone_" .. i
    if not self:Clone("_" .. name, suffix, "TestAI") then
        return nil
    end
    local unit = self:GetUnit("_" .. name .. suffix)
    if unit == nil then
        return nil
    end
    local c = math.floor(i / 11.01)
    local s = c
    if s > 2 then
        s = math.floor(s / 2)
    end
    local mesh = MainScene:GetGeomObject(name .. suffix)
    if mesh and PeopleAdditionalMaterials[s] then
        mesh:SetMaterial(PeopleAdditionalMaterials[s][k], 0)
    end
    local p = unit:GetPosition()
    unit:ForceSetPosition(p[1], p[2] - 3 * unit:GetRadius() * c, p[3])
    for _, hat in ipairs({"Unit_hat01_clone_" .. i, "Unit_hat02_clone_" .. i}) do
        if math.random(2) == 1 then
            HideGeom(hat)
        end
    end
    local group = "adult"
    if IsKidName(name) then
        group = "kid"
    end
    unit:SetVariable("Group", group)
    People[unit] = {MeshName = name .. suffix, MainBone = name .. "_Bip01" .. suffix, Speed = 1000, OrigName = name}
    table.insert(AllPeopleList, unit)
    return unit
end

function UnitManager:InitPeople()
    local n = math.floor(CtrlValue("Units.People.NumPeople", 0))
    for i = 1, n do
        if i <= 11 then
            self:AddPerson(i)
        else
            self:ClonePerson(i)
        end
    end
    for i = n + 1, 11 do
        HideGeom(PeopleOrigNames[i])
        HideGeom(PeopleOrigNames[i] .. "_Bip01")
    end
    for _, hat in ipairs({"Unit_hat01", "Unit_hat02"}) do
        if MainScene:HasObject(hat) then
            local object = MainScene:GetGeomObject(hat)
            if object then
                object:SetMaterial(hat .. " 02", 0)
            end
        end
    end
    for _, unit in ipairs(AllPeopleList) do
        local p = unit:GetRandomSurfacePosition()
        if p then
            unit:SetPosition(p[1], p[2], p[3])
        end
        local data = People[unit]
        local list = AdultAnimations
        if unit:GetVariable("Group") == "kid" then
            list = KidAnimations
        end
        AddSkeletalAnimationsForUnit(unit, data.MainBone, data.MeshName, list)
        local orig = data.OrigName
        unit:SetSpeed(CtrlValue(PeopleSpeedCtrlPrefix .. orig, 100))
        unit:AddSpeedDependentAnimation("Walk", CtrlValue(PeopleOriginalSpeedCtrlPrefix .. orig, 100))
        unit:SetVariable("MoveAnimation", "Walk")
        if unit:GetVariable("Group") == "kid" then
            unit:SetVariable("SpeedWalk", tostring(CtrlValue(PeopleSpeedCtrlPrefix .. orig, 100)))
            unit:SetVariable("SpeedRun", tostring(CtrlValue(PeopleSpeedCtrlPrefix .. orig .. "_Run", 200)))
            unit:AddSpeedDependentAnimation("Run", CtrlValue(PeopleOriginalSpeedCtrlPrefix .. orig .. "_Run", 200))
        end
    end
end

function UnitManager:InitDoors()
    for i = 1, NumDoors do
        local mesh = DoorMeshPrefix .. TwoDigits(i)
        local inName = DoorInDummyPrefix .. TwoDigits(i)
        local outName = DoorOutDummyPrefix .. TwoDigits(i)
        if not (MainScene:HasObject(mesh) and MainScene:HasObject(inName) and MainScene:HasObject(outName)) then
            _ToLog("Error while adding doors failed to add door with number " .. i)
            return
        end
        local door = {Occupied = false, TimesUsed = 0, Mesh = MainScene:GetGeomObject(mesh),
                      InDummy = MainScene:GetObject(inName), OutDummy = MainScene:GetObject(outName)}
        door.Mesh:AddAnimation("Open", 0, 10)
        door.Mesh:AddAnimation("Close", 10, 20)
        Doors[i] = door
    end
end

function UnitManager:Init()
    for _, name in ipairs(PeopleOrigNames) do
        HideGeom(name .. PeopleMaterialObjectPostfix)
    end
    HideGeom("Unit_hat01_mat01")
    HideGeom("Unit_hat02_mat01")
    self:InitPeople()
    self:InitDoors()
    for _, entry in ipairs(ObjectsToLookAtInitData) do
        if MainScene:HasObject(entry[1]) then
            local object = MainScene:GetObject(entry[1])
            if object then
                ObjectsToLookAt[object] = entry[2]
            end
        end
    end
    self:SetUsageFrustumCulling(true)
    self:SetBoundingBoxScale(1.2)
end

function UnitManager:Destroy()
end

------------------------------------------------------------------------------
-- Doors
------------------------------------------------------------------------------

function GetValidDoor(except)
    local best = 0
    for i = 1, NumDoors do
        local door = Doors[i]
        if door and not door.Occupied and i ~= except then
            if best == 0 or door.TimesUsed < Doors[best].TimesUsed then
                best = i
            end
        end
    end
    return best
end

local function OccupyDoor(i)
    Doors[i].Occupied = true
    Doors[i].TimesUsed = Doors[i].TimesUsed + math.random(1, 2)
end

local function ReleaseDoors(a, b)
    Doors[a].Occupied = false
    Doors[b].Occupied = false
end

------------------------------------------------------------------------------
-- People's behaviour
------------------------------------------------------------------------------

function Unit:StartMoveAnimation()
    self:StartUnblockedAnimationBlending(self:GetVariable("MoveAnimation") or "Walk", -1, BlendedAnimationTime, true,
                                         false)
end

function Unit:WaitRandom(min, max)
    self:Wait(math.random(min, max))
end

function Unit:DoAction()
    self:StartUnblockedAnimationBlending("Stand", -1, BlendedAnimationTime, true, false)
    self:WaitRandom(3, 5)
    self:StartMoveAnimation()
end

function Unit:WalkSomewhere()
    local p = self:GetRandomSurfacePosition()
    if p then
        self:GoToPath(p)
    else
        self:Continue()
    end
end

function Unit:GoToDoor()
    local entry = GetValidDoor(0)
    if entry == 0 then
        return false
    end
    local exit = GetValidDoor(entry)
    if exit == 0 then
        return false
    end
    OccupyDoor(entry)
    OccupyDoor(exit)
    local talk = PeopleTalkData[self]
    talk.Busy = true
    local inDoor, outDoor = Doors[entry], Doors[exit]
    self:GoToPath(inDoor.OutDummy:GetPosition())
    self:StartUnblockedAnimationBlending("Stand", -1, BlendedAnimationTime, true, false)
    self:TurnTo(inDoor.InDummy)
    if math.random(0, 100) < 50 then
        self:StartAnimationBlending("Open", 1, BlendedAnimationTime, true, false)
        inDoor.Mesh:StartAnimation("Open", 1, false, false)
    else
        for _ = 1, math.random(1, 3) do
            self:StartAnimationBlending("Knock", 1, BlendedAnimationTime, true, false)
            self:WaitRandom(3, 5)
        end
        if math.random(0, 100) < 50 then
            ReleaseDoors(entry, exit)
            talk.Busy = false
            self:StartMoveAnimation()
            return false
        end
        inDoor.Mesh:StartAnimation("Open", 1, false, false)
        self:Wait(1)
    end
    self:StartMoveAnimation()
    self:SetGetPositionFromSurface(false)
    self:GoTo(inDoor.InDummy:GetPosition())
    self:StartUnblockedAnimationBlending("Stand", -1, BlendedAnimationTime, true, false)
    inDoor.Mesh:StartAnimation("Close", 1, false, false)
    self:WaitRandom(MinTimeToStayInsideOfHouse, MaxTimeToStayInsideOfHouse)
    local inside = outDoor.InDummy:GetPosition()
    self:ForceSetPosition(inside[1], inside[2], inside[3])
    local outside = outDoor.OutDummy:GetPosition()
    self:TurnToPositionAtOnce(outside[1], outside[2], outside[3])
    outDoor.Mesh:StartAnimation("Open", 1, false, false)
    self:Wait(1)
    self:StartMoveAnimation()
    self:GoTo(outside)
    self:SetGetPositionFromSurface(true)
    outDoor.Mesh:StartAnimation("Close", 1, false, false)
    talk.Busy = false
    ReleaseDoors(entry, exit)
    return false
end

function Unit:CanTalk()
    local talk = PeopleTalkData[self]
    if talk == nil or talk.Busy or talk.InEvent then
        return false
    end
    if talk.TalkRequested then
        return true
    end
    if self:GetVariable("Group") == "kid" then
        return false
    end
    local now = Proxy:GetTime()
    if now - talk.LastTalkTime < PeopleSeekNewTalkTime then
        return false
    end
    local other = self:GetNearestUnit()
    if other == nil or People[other] == nil then
        return false
    end
    local otherTalk = PeopleTalkData[other]
    if otherTalk == nil or otherTalk.Busy or otherTalk.TalkRequested or otherTalk.InEvent then
        return false
    end
    if now - otherTalk.LastTalkTime < PeopleSeekNewTalkTime or other:GetVariable("Group") == "kid" then
        return false
    end
    if not (self:IsInFOV(other) and other:IsInFOV(self)) then
        return false
    end
    if self:GetDistanceToUnit(other) > PeopleTalkDistance then
        return false
    end
    talk.UnitToTalk = other
    return true
end

local TalkAnimations = {"Stand", "Talk1", "Talk2", "Talk3"}

function Unit:Talk()
    local talk = PeopleTalkData[self]
    talk.InEvent = true
    local other = talk.UnitToTalk
    if not talk.TalkRequested and other then
        local otherTalk = PeopleTalkData[other]
        otherTalk.TalkRequested = true
        otherTalk.UnitToTalk = self
    end
    talk.TalkRequested = false
    if other then
        self:StartUnblockedAnimationBlending(TalkAnimations[math.random(1, 4)], -1, BlendedAnimationTime, true, false)
        self:TurnToUnit(other)
        local finish = Proxy:GetTime() + PeopleTalkTime
        while Proxy:GetTime() < finish do
            self:StartUnblockedAnimationBlending(TalkAnimations[math.random(1, 4)], -1, BlendedAnimationTime, true,
                                                 false)
            local change = Proxy:GetTime() + math.random(PeopleTalkAnimationLengthMin, PeopleTalkAnimationLengthMax)
            while Proxy:GetTime() < change and Proxy:GetTime() < finish do
                coroutine.yield()
            end
        end
        talk.LastTalkUnit = other
    end
    talk.LastTalkTime = Proxy:GetTime()
    talk.UnitToTalk = nil
    talk.InEvent = false
    self:StartMoveAnimation()
end

function Unit:CanLookAt()
    local talk = PeopleTalkData[self]
    if talk == nil or talk.Busy or talk.TalkRequested or talk.InEvent then
        return false
    end
    local now = Proxy:GetTime()
    if now < talk.NextLookAtTime then
        return false
    end
    for object, distance in pairs(ObjectsToLookAt) do
        if self:GetDistanceToObject(object) < distance then
            if math.random(0, 100) <= LookAtObjectProbability then
                talk.LookAtObject = object
                return true
            end
            talk.NextLookAtTime = now + LookAtObjectCheckTime
            return false
        end
    end
    return false
end

local LookAnimations = {"Stand", "Look1", "Look2"}

function Unit:LookAt()
    local talk = PeopleTalkData[self]
    talk.InEvent = true
    self:StartUnblockedAnimationBlending(LookAnimations[math.random(1, 3)], -1, BlendedAnimationTime, true, false)
    if talk.LookAtObject then
        local p = talk.LookAtObject:GetPosition()
        while not self:TurnToPosition(p[1], p[2], p[3]) do
            coroutine.yield()
        end
    end
    local finish = Proxy:GetTime() + math.random(LookAtObjectMinTime, LookAtObjectMaxTime)
    while Proxy:GetTime() < finish do
        coroutine.yield()
    end
    talk.LookAtObject = nil
    talk.NextLookAtTime = Proxy:GetTime() + LookAtObjectCheckTime
    talk.InEvent = false
    self:StartMoveAnimation()
end

function Unit:TestAI()
    self:SetRotationSpeed(180)
    self:SetZPosChangeSpeed(1300)
    local now = Proxy:GetTime()
    PeopleTalkData[self] = {Busy = false, TalkRequested = false, UnitToTalk = nil, LastTalkTime = now,
                            LastTalkUnit = nil, NextLookAtTime = now + LookAtObjectCheckTime}
    AddEvent(self, Unit.CanTalk, Unit.Talk)
    AddEvent(self, Unit.CanLookAt, Unit.LookAt)
    self:SetCollisionExternalAnimation("Stand", -1, BlendedAnimationTime, true, false)
    self:Wait(math.random() * 0.8)
    self:StartMoveAnimation()
    while true do
        if math.random(1, 100) <= GoToDoorProbability then
            if self:GetVariable("Group") == "kid" then
                if self:GetVariable("MoveAnimation") == "Walk" then
                    self:SetVariable("MoveAnimation", "Run")
                    self:SetSpeed(tonumber(self:GetVariable("SpeedRun")) or 200)
                else
                    self:SetVariable("MoveAnimation", "Walk")
                    self:SetSpeed(tonumber(self:GetVariable("SpeedWalk")) or 100)
                end
                self:StartMoveAnimation()
            end
            self:WalkSomewhere()
            self:DoAction()
        elseif not self:GoToDoor() then
            self:WalkSomewhere()
            self:DoAction()
        end
    end
end
