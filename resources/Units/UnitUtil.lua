-- UnitUtil.lua: vectors, events and the waiting movement and animation
-- helpers that the unit scripts build on. Every waiting helper calls
-- Continue once per frame until it is done, so a unit's coroutine yields
-- at least once every frame.

------------------------------------------------------------------------------
-- Vectors: 3-element arrays {x, y, z}
------------------------------------------------------------------------------

Vector = {}
Vector.__index = Vector

Vector.__add = function(a, b)
    return new_vector({a[1] + b[1], a[2] + b[2], a[3] + b[3]})
end

Vector.__sub = function(a, b)
    return new_vector({a[1] - b[1], a[2] - b[2], a[3] - b[3]})
end

Vector.__mul = function(a, b)
    if type(a) == "number" then
        a, b = b, a
    end
    return new_vector({a[1] * b, a[2] * b, a[3] * b})
end

function new_vector(t)
    return setmetatable(t, Vector)
end

function Vector:ToLog()
    _ToLog("(" .. tostring(self[1]) .. ", " .. tostring(self[2]) .. ", " .. tostring(self[3]) .. ")")
end

function Vector:length()
    return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3])
end

function Vector:norm()
    local l = self:length()
    if l == 0 then
        return new_vector({0, 0, 0})
    end
    return new_vector({self[1] / l, self[2] / l, self[3] / l})
end

function Vector:negative()
    return new_vector({-self[1], -self[2], -self[3]})
end

function VectorDot(a, b)
    return a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
end

function VectorCross(a, b)
    return new_vector({a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1]})
end

function AngleBetweenNormVectors(a, b)
    local c = VectorDot(a, b)
    if c > 1 then
        return 0
    end
    if c < -1 then
        c = -1
    end
    return math.acos(c)
end

function AngleBetweenVectors(a, b)
    return AngleBetweenNormVectors(new_vector(a):norm(), new_vector(b):norm())
end

------------------------------------------------------------------------------
-- Text padding
------------------------------------------------------------------------------

function CompleteWithLeft(text, size, character)
    text = tostring(text)
    while string.len(text) < size do
        text = character .. text
    end
    return text
end

function CompleteWithRight(text, size, character)
    text = tostring(text)
    while string.len(text) < size do
        text = text .. character
    end
    return text
end

------------------------------------------------------------------------------
-- Events: per object, predicate -> action
------------------------------------------------------------------------------

Events = {}

function AddEvent(object, predicate, action)
    if Events[object] == nil then
        Events[object] = {}
    end
    Events[object][predicate] = action
end

function CheckEvents(object)
    local list = Events[object]
    if list == nil then
        return
    end
    for predicate, action in pairs(list) do
        if predicate(object) then
            action(object)
        end
    end
end

------------------------------------------------------------------------------
-- Actions of the manager: by unit, then by target
------------------------------------------------------------------------------

function UnitManager:InitActions()
    Actions = {}
end

function UnitManager:InitActionsFor(unit)
    if Actions == nil then
        Actions = {}
    end
    Actions[unit] = {}
end

function UnitManager:AddAction(unit, target, action)
    if Actions == nil then
        Actions = {}
    end
    if Actions[unit] == nil then
        Actions[unit] = {}
    end
    Actions[unit][target] = action
end

function UnitManager:CheckAction(unit, target)
    if Actions and Actions[unit] and Actions[unit][target] then
        Actions[unit][target](unit, target)
    end
end

------------------------------------------------------------------------------
-- Waiting movement helpers (methods of Unit)
------------------------------------------------------------------------------

function Unit:Continue()
    coroutine.yield()
    CheckEvents(self)
end

function Unit:GoToPath(position)
    self:FollowPath(position[1], position[2], position[3])
    while not self:OnPosition() do
        self:Continue()
        self:FollowPath(position[1], position[2], position[3])
    end
    self:GoTo(position)
end

function Unit:GoTo(position)
    self:MoveTo(position[1], position[2], position[3])
    while not self:OnPosition() do
        self:Continue()
        self:MoveTo(position[1], position[2], position[3])
    end
end

function Unit:GoToRoundPath(centre, finish)
    self:FollowRoundPath(centre, finish)
    while not self:OnPosition() do
        self:Continue()
        self:FollowRoundPath(centre, finish)
    end
end

function Unit:GoToRoundPathPos(centre, finish)
    self:FollowRoundPathPos(centre[1], centre[2], centre[3], finish[1], finish[2], finish[3])
    while not self:OnPosition() do
        self:Continue()
        self:FollowRoundPathPos(centre[1], centre[2], centre[3], finish[1], finish[2], finish[3])
    end
end

function Unit:Go()
    self:Move()
    self:Continue()
end

function Unit:GoToUnit(unit)
    local reach = 1.2 * (self:GetRadius() + unit:GetRadius())
    while self:GetDistanceToUnit(unit) > reach do
        local p = unit:GetPosition()
        self:MoveTo(p[1], p[2], 0)
        self:Continue()
    end
end

-- Walks straight away from the unit to a point the distance off.
function Unit:GoAwayFromUnit(unit, distance)
    local own = self:GetPosition()
    local away = (own - unit:GetPosition()):norm()
    local target = own + away * distance
    while self:GetDistanceToUnit(unit) < distance and not self:OnPosition() do
        self:MoveTo(target[1], target[2], target[3])
        self:Continue()
    end
end

function Unit:GoAwayFromUnitTime(unit, distance, time)
    local clock = (os and os.clock) or function() return Proxy:GetTime() end
    local finish = clock() + time
    local own = self:GetPosition()
    local away = (own - unit:GetPosition()):norm()
    local target = own + away * distance
    while self:GetDistanceToUnit(unit) < distance and clock() < finish do
        self:MoveTo(target[1], target[2], target[3])
        self:Continue()
    end
end

function Unit:Wait(time)
    if time == nil then
        _ToLog("Script error: In function Unit:Wait time to wait is not specified. ")
        return
    end
    local finish = Proxy:GetTime() + time
    while Proxy:GetTime() < finish do
        self:Continue()
    end
end

function Unit:TurnTo(object)
    if object == nil then
        _ToLog("Script error: In function Unit:TurnTo object to turn to is not specified. ")
        return
    end
    while not self:TurnToObject(object) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToUnit(unit)
    if unit == nil then
        _ToLog("Script error: In function Unit:TurnToUnit unit to turn to is not specified. ")
        return
    end
    while not self:c_TurnToUnit(unit) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToPos(position)
    if position == nil then
        _ToLog("Script error: In function Unit:TurnToPos position to turn to is not specified. ")
        return
    end
    while not self:TurnToPosition(position[1], position[2], position[3]) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToPathDir(destination)
    if destination == nil then
        _ToLog("Script error: In function Unit:TurnToPathDir destination is not specified. ")
        return
    end
    while not self:TurnToPathDirection(destination[1], destination[2], destination[3]) do
        self:Continue()
    end
    self:Continue()
end

------------------------------------------------------------------------------
-- Waiting animation helpers
------------------------------------------------------------------------------

function Unit:StartAnimation(name, cycles, forChildren, resetOnEnd)
    self:StartUnblockedAnimation(name, cycles, forChildren, resetOnEnd)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end

function Unit:StartAnimationBlending(name, cycles, blendTime, forChildren, resetOnEnd)
    self:StartUnblockedAnimationBlending(name, cycles, blendTime, forChildren, resetOnEnd)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end

function Unit:DoNothing()
    while true do
        self:Continue()
    end
end

-- list: entries {object, name, repeats, forChildren, resetOnEnd}.
function StartAnimationsParallel(list)
    if list == nil then
        _ToLog("ScriptError: Failed to run parallel animaitions. Animation list is nil. ")
        return
    end
    if #list == 0 then
        _ToLog("ScriptError: Failed to run parallel animaitions. Animation list is empty. ")
        return
    end
    for _, entry in ipairs(list) do
        entry[1]:StartUnblockedAnimation(entry[2], entry[3], entry[4], entry[5])
    end
    local running = true
    while running do
        coroutine.yield()
        running = false
        for _, entry in ipairs(list) do
            if entry[1]:IsAnimationStarted(entry[2]) then
                running = true
            end
        end
    end
end

------------------------------------------------------------------------------
-- Random choices
------------------------------------------------------------------------------

function SelectRandomAction(actions, parameters)
    local action = actions[math.random(1, #actions)]
    if parameters ~= nil then
        return action(parameters)
    end
    return action()
end

function SelectActionWithProbability(actions, weights, parameters)
    if #actions ~= #weights then
        _ToLog("ScriptError: Failed to select random action with probability. Lists differ in size. ")
        return
    end
    local total = 0
    for _, w in ipairs(weights) do
        total = total + w
    end
    if total <= 0 then
        _ToLog("ScriptError: Failed to select random action with probability. Weights add up to nothing. ")
        return
    end
    local r = math.random(1, total)
    local sum = 0
    for i, w in ipairs(weights) do
        if r > sum and r <= sum + w then
            if parameters ~= nil then
                return actions[i](parameters)
            end
            return actions[i]()
        end
        sum = sum + w
    end
end

------------------------------------------------------------------------------
-- Animation lists: entries {name, start, end}
------------------------------------------------------------------------------

function AddSkeletalAnimationsForUnit(unit, bone, mesh, list)
    if unit == nil or bone == nil or mesh == nil or list == nil or #list == 0 then
        _ToLog("Usage: AddSkeletalAnimationsForUnit(unit, boneName, meshName, {{name, start, end}, ...}) ")
        return
    end
    for _, a in ipairs(list) do
        unit:AddSkeletalAnimation(a[1], bone, mesh, a[2], a[3])
    end
end

function AddAnimationsForObject(object, list)
    if object == nil or list == nil or #list == 0 then
        _ToLog("Usage: AddAnimationsForObject(object, {{name, start, end}, ...}) ")
        return
    end
    for _, a in ipairs(list) do
        object:AddAnimation(a[1], a[2], a[3])
    end
end
