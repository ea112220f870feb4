local pieces = {}
for i = 1, 20000 do
  pieces[i] = "ab"
end
local t = table.concat(pieces)
local n = #t
