/* The first overlay: the sum of the squares below n. */
__attribute__((section(".text.start"))) int overlay_entry(int n)
{
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += i * i;
    return sum;
}
