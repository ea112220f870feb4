/* report.c: prints the pay list that the nightly run leaves behind, with a total. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads fixed-column pay records from a named file or standard input, echoes each one as a table
   row, and ends with the count and the sum. */
struct pay_line {
    char employee[7];
    char name[25];
    double gross;
};

static int read_line(FILE *in, struct pay_line *line)
{
    char buffer[128];
    if (!fgets(buffer, sizeof buffer, in))
        return 0;
    /* Zeroing first leaves a terminator behind both names, since the two fixed-width copies stop
       one byte short of their arrays. */
    memset(line, 0, sizeof *line);
    memcpy(line->employee, buffer, 6);
    memcpy(line->name, buffer + 8, 24);
    line->gross = strtod(buffer + 34, NULL);
    return 1;
}

int main(int argc, char **argv)
{
    FILE *in = argc > 1 ? fopen(argv[1], "r") : stdin;
    struct pay_line line;
    double total = 0;
    int count = 0;

    if (!in) {
        perror(argv[1]);
        return 1;
    }
    while (read_line(in, &line)) {
        printf("%-6s  %-24s %10.2f\n", line.employee, line.name, line.gross);
        total += line.gross;
        count++;
    }
    printf("%d employees, total %.2f\n", count, total);
    return 0;
}
