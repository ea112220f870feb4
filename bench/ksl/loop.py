total = 0
for i in range(1, 3000001):
    total = total + i * 2 - 1
