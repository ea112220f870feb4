pieces = []
for i in range(1, 20000 + 1):
    pieces.append("ab")
t = "".join(pieces)
n = len(t)
