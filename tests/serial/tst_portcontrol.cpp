// Only returns 0 from an empty main, so running it passes.
int main(){}
