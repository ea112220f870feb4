s = 0
for i in range(1, 3000000 + 1):
    s = s + (i % 7) * 2
