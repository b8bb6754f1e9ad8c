-- The interpreter benchmark's loops in Lua 5.4, for comparison. Prints one line per loop:
-- name, iterations, seconds of processor time.
local n = tonumber(arg[1]) or 10000000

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

for _, t in ipairs({{"int_array", int_array_loop}, {"real", real_loop}}) do
  local start = os.clock()
  t[2](n)
  print(t[1], n, os.clock() - start)
end
