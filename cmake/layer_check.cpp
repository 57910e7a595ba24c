// The program each layer check links: nothing of its own. The layer's
// objects come whole from its library, so every symbol they use must be
// defined in the layer itself or in the layers below it.
int main() { return 0; }
