t = ""
for i in range(1, 20001):
    t = t + "ab"
