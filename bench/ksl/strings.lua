local t = ""
for i = 1, 20000 do
  t = t .. "ab"
end
