-- The interpreter benchmark's loops in Lua 5.4, for comparison. Prints one line per loop:
-- name, iterations, seconds of processor time.
--
--   lua5.4 loops.lua [ITERATIONS [LOOP]]     (LOOP: run only the loop of that name)
local n = tonumber(arg[1]) or 10000000
local only = arg[2]

local function int_array_loop(n)
  local a = {}
  for k = 0, 15 do a[k] = 0 end
  local i = 0
  while i < n do
    local k = i & 15
    a[k] = a[k] + i
    i = i + 1
  end
  return a[0]
end

local function real_loop(n)
  local x, y = 0.0, 1.0
  local i = 0
  while i < n do
    x = x * 0.5 + y
    y = y + 0.25
    i = i + 1
  end
  return x
end

local function string_loop(n)
  local s1, s2 = "HELLO", "WORLD"
  local p = 0
  local i = 0
  while i < n do
    local t = s1 .. s2
    p = string.find(t, s2, 1, true)
    i = i + 1
  end
  return p
end

-- The firmware loop: a DINT addition with its overflow check and an on-delay timer, each a
-- function call per iteration; the loop counter stands in for the millisecond tick.
local function add_dint(a, b)
  local s = a + b
  if s > 2147483647 or s < -2147483648 then return 0, false end
  return s, true
end

local function ton(t, now)
  local edge = t.inp and not t.edge
  t.edge = t.inp
  if not t.inp then
    t.et, t.q = 0, false
  elseif not t.q then
    if edge then t.latched, t.start = t.pt, now end
    local elapsed = now - t.start
    if elapsed < t.latched then t.et = elapsed else t.et, t.q = t.latched, true end
  end
end

local function firmware_loop(n)
  local t = {q = false, et = 0, inp = true, pt = 1000, edge = false, latched = 0, start = 0}
  local s = 0
  local i = 0
  while i < n do
    s = add_dint(i, 7)
    ton(t, i)
    i = i + 1
  end
  return s
end

-- Lua's numbers are doubles: the LREAL loop is the REAL loop's arithmetic.
local tests = {{"int_array", int_array_loop}, {"real", real_loop}, {"lreal", real_loop}, {"string", string_loop}, {"firmware", firmware_loop}}
for _, t in ipairs(tests) do
  if not only or only == t[1] then
    local start = os.clock()
    t[2](n)
    print(t[1], n, os.clock() - start)
  end
end
