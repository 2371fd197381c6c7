// Exits at once with status 0, as main without a return does.
int main(){}
